#!/usr/bin/env bash
# Builds the credential-reader fuzz target with clang's libFuzzer and AddressSanitizer into
# build-fuzz/ and runs it for the given number of seconds (default 60), seeded with a
# certificate and keys that the openssl command makes on the spot.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
out="$root/build-fuzz"
mkdir -p "$out/corpus"
qt_flags="$(pkg-config --cflags --libs Qt6Core)"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fPIC -DQT_NO_KEYWORDS -I"$root/src" \
    "$root/tools/fuzz/credential_reader_fuzzer.cpp" "$root/src/arca/domain/der.cpp" \
    "$root/src/arca/domain/arca_error.cpp" "$root/src/arca/domain/arca_types.cpp" \
    "$root/src/arca/infrastructure/cert_parser.cpp" "$root/src/arca/infrastructure/key_parser.cpp" \
    "$root/src/arca/infrastructure/rsa_private_key.cpp" "$root/src/core/error.cpp" \
    "$root/src/shared/domain/cuit.cpp" "$root/src/shared/domain/format_exception.cpp" \
    "$root/src/shared/domain/argument_value_error.cpp" \
    $qt_flags -lcrypto -o "$out/credential_reader_fuzzer"
if [ ! -e "$out/corpus/cert.der" ]; then
    openssl req -x509 -newkey rsa:1024 -nodes -keyout "$out/key.pem" -subj "/CN=20123456786" -days 2 \
        -outform DER -out "$out/corpus/cert.der" 2>/dev/null
    openssl pkey -in "$out/key.pem" -outform DER -out "$out/corpus/key.der"
    openssl rsa -in "$out/key.pem" -traditional -outform DER -out "$out/corpus/key1.der" 2>/dev/null
fi
"$out/credential_reader_fuzzer" -max_total_time="$seconds" -max_len=4096 "$out/corpus"
