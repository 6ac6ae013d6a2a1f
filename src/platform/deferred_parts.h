#pragma once

namespace tallyra {

// The parts of the program built over libraries no part of the first screen uses (Qt Network and
// what it brings, Qt Pdf, the keyring's) live in a module beside the program, loaded the first
// time one of them is asked for: linked, those libraries are mapped and relocated before the
// window can show. Each part registers its maker when its code is loaded, from the module or, in
// an executable that links the parts itself (tests, benchmarks), at that executable's start.
struct DeferredPart {
    const char* name;
    void* make;
};

// Called by the parts' own code as it is loaded; a name registered twice keeps its first maker.
void registerDeferredPart(DeferredPart part);

// The maker registered as `name`, loading the module first when it is not yet. Throws
// LibraryLoadError when the module or the part is missing.
void* deferredPart(const char* name);

// Registers a part as the code holding it is loaded, at namespace scope in that code:
// `const RegisteredPart<MakeHttpClient> registered("httpClient", &newQtHttpClient);`
template <class Make>
struct RegisteredPart {
    RegisteredPart(const char* name, Make* make) { registerDeferredPart({name, reinterpret_cast<void*>(make)}); }
};

// Loads the module now, unless the parts are there already (linked into this executable, or
// loaded). Throws LibraryLoadError when it cannot be.
void loadDeferredParts();

template <class Make>
Make* deferredPartAs(const char* name)
{
    return reinterpret_cast<Make*>(deferredPart(name));
}

} // namespace tallyra
