#include "platform/font_configuration.h"

#if defined(__unix__) && !defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace tallyra {

std::jthread readFontConfigurationAhead()
{
#if defined(__unix__) && !defined(__APPLE__)
    // fontconfig comes loaded with Qt's GUI library where Qt uses it; looked up rather than linked,
    // so the program neither builds against it nor needs it. Its set-up is safe on any thread:
    // when Qt's own call comes first, the later one only finds the configuration read.
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (init)
        return std::jthread([init] { init(); });
#endif
    return {};
}

} // namespace tallyra
