#pragma once

namespace tallyra {

// Tells whether the previous run ended without an orderly shutdown.
class RunningMarker {
public:
    virtual ~RunningMarker() = default;
    // True when a marker left by an earlier run was found; false otherwise or on any failure.
    // Never throws.
    virtual bool claim() = 0;
    // Removes the marker. Never throws.
    virtual void release() = 0;
};

} // namespace tallyra
