// The parts module: what it holds is the parts library, linked whole (src/CMakeLists.txt).
