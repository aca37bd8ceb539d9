# Sourced by the scripts that run sanitizer builds: a leak, an address fault or undefined behaviour ends
# the process with a stack trace, so that a test or a fuzz run fails instead of printing and going on.
# Leaks that lie in system libraries are suppressed by scripts/lsan.supp.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/lsan.supp:print_suppressions=0"
