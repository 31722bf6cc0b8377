#pragma once
// res/Resource.h for Win32 code: its res::IDOK and res::IDCANCEL meet
// <windows.h>'s macros of those names, set aside while the header is read.

#include <windows.h>

#pragma push_macro("IDOK")
#pragma push_macro("IDCANCEL")
#undef IDOK
#undef IDCANCEL
#include "res/Resource.h"
#pragma pop_macro("IDCANCEL")
#pragma pop_macro("IDOK")
