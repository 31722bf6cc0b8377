#pragma once
// Sets (or unsets) one environment variable of the test process and puts the
// old value back when it goes.

#include <optional>
#include <string>

class ScopedEnv {
public:
    // value nullopt unsets the variable.
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};
