#include "ScopedEnv.h"

#include <cstdlib>
#include <utility>

namespace {

#ifdef _WIN32
// The C runtime's own environment, which getenv reads; an empty value removes the name.
void Put(const std::string& name, const std::optional<std::string>& value) {
    _putenv_s(name.c_str(), value ? value->c_str() : "");
}
#else
void Put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}
#endif

} // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str()); old != nullptr) {
        m_old = old;
    }
    Put(m_name, value);
}

ScopedEnv::~ScopedEnv() {
    Put(m_name, m_old);
}
