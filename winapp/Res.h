#pragma once
// res/Resource.h for Win32 code: its res::IDOK meets <windows.h>'s IDOK
// macro, which is set aside while the header is read.

#include <windows.h>

#pragma push_macro("IDOK")
#undef IDOK
#include "res/Resource.h"
#pragma pop_macro("IDOK")
