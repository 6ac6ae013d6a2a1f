// Builds the shared precompiled header once; holds no code.
