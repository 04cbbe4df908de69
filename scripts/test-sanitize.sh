#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer (clang) in a folder of
# its own, runs it headless, then runs each fuzz target for a short time (docs/testing.md).
#
#   ./scripts/test-sanitize.sh               everything
#   ./scripts/test-sanitize.sh -R tst_wire   arguments go to the suite's ctest; the fuzz runs
#                                            follow unless TIKLA_FUZZ_SECONDS=0
#
# TIKLA_SANITIZE_BUILD_DIR (default build-sanitize) and TIKLA_FUZZ_SECONDS (default 30 per
# target) may be set.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD_DIR="${TIKLA_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
FUZZ_SECONDS="${TIKLA_FUZZ_SECONDS:-30}"

# clang, its runtimes (sanitizers, libFuzzer) and llvm-symbolizer for readable stacks.
install_missing_packages clang libclang-rt-14-dev llvm
configure_and_build -DCMAKE_CXX_COMPILER=clang++ -DTIKLA_SANITIZE=ON -DTIKLA_BUILD_FUZZ=ON \
  -DTIKLA_BUILD_BENCH=OFF -DTIKLA_FUZZ_SECONDS="$FUZZ_SECONDS"

# Every sanitized process writes its reports to a file here, the servers and programs the tests
# start included: their standard error is read by the tests and would otherwise be lost.
REPORTS="$BUILD_DIR/sanitizer-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
SUPP="$ROOT/scripts/sanitizers"
SYMBOLIZER="$(command -v llvm-symbolizer)"
# A finding ends the process (halt_on_error), with a symbolized stack.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=0:symbolize=1:external_symbolizer_path=$SYMBOLIZER:log_path=$REPORTS/report:log_exe_name=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1:symbolize=1:external_symbolizer_path=$SYMBOLIZER:log_path=$REPORTS/report:log_exe_name=1:suppressions=$SUPP/ubsan.supp"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

status=0
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --label-exclude fuzzrun "$@" || status=$?
if [ "$FUZZ_SECONDS" != 0 ]; then
  ctest --output-on-failure --parallel "$(nproc)" --label-regex fuzzrun || status=$?
fi

shopt -s nullglob
reports=("$REPORTS"/*)
if [ "${#reports[@]}" -gt 0 ]; then
  for r in "${reports[@]}"; do
    echo "==== sanitizer report $(basename "$r")"
    cat "$r"
  done
  echo "Sanitizer reports: ${#reports[@]} (in $REPORTS)" >&2
  status=1
fi
exit "$status"
