#pragma once

// Switching the process's locale for a test, to show that nothing written or shown depends on it.

#include <clocale>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>

namespace quarna::test
{
/** A numpunct facet that writes ',' as the decimal point and '.' between thousands. */
struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override   { return ','; }
    char do_thousands_sep() const override   { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

/** Makes `locale` the process's global C++ (and, when named, C) locale for its lifetime. */
class ScopedGlobalLocale
{
public:
    explicit ScopedGlobalLocale (const std::locale& locale, const char* cName = nullptr)
        : previousC (std::setlocale (LC_ALL, nullptr)),
          previous (std::locale::global (locale))
    {
        if (cName != nullptr)
            std::setlocale (LC_ALL, cName);
    }

    ~ScopedGlobalLocale()
    {
        std::locale::global (previous);
        std::setlocale (LC_ALL, previousC.c_str());
    }

    ScopedGlobalLocale (const ScopedGlobalLocale&) = delete;
    ScopedGlobalLocale& operator= (const ScopedGlobalLocale&) = delete;

private:
    std::string previousC;   // taken first: making a named locale global also sets the C locale
    std::locale previous;
};

/** The German locale (decimal comma) when the machine has it. */
inline std::optional<std::locale> germanLocale()
{
    for (auto* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE" })
    {
        try
        {
            return std::locale (name);
        }
        catch (const std::runtime_error&) {}
    }

    return std::nullopt;
}
} // namespace quarna::test
