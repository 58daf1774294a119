#!/usr/bin/env bash
# Builds the tests of the parts that start or serve threads with ThreadSanitizer, in a build
# folder of its own (build-tsan, or TSAN_BUILD), and runs them with CTest. The first data race
# (or other ThreadSanitizer report) ends its test program with a failure, so the script fails.
#
#   scripts/tsan.sh
#
# The threaded parts: the platform layer's threads, events, timers and COM, the shared-memory
# storage, the file manager with its read-ahead worker, the audio layer's service thread and the
# sound client's end-of-sample handlers, and the object database server that COM serves.
# .ci/tsan.supp names the system libraries that are not built with ThreadSanitizer; no function
# of ours is suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
build=${TSAN_BUILD:-build-tsan}

# The test programs, and the folders whose targets they need.
tests=(
    platform_tests
    platform_registry_tests
    platform_com_tests
    platform_io_tests
    plat_audio_tests
    plat_audio_silent_tests
    storage_tests
    aktenhof_tests
    aktenhof_server_tests
    tonwart_tests
    tonwart_nodevice_tests
    objectdb_tests
)
only="platform;storage;filemanager;sound;outside/ObjectDB"

# Line tables are enough for the reports' stacks and keep the build short.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DLUDEX_TSAN=ON -DLUDEX_SANITIZE=OFF -DLUDEX_FUZZ=OFF \
    -DLUDEX_TESTS=ON -DLUDEX_ONLY="$only"
cmake --build "$build" -j "$jobs" --target "${tests[@]}"
pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$pattern"
echo "ThreadSanitizer run of the threaded parts' tests: clean, ${SECONDS}s with $jobs jobs"
