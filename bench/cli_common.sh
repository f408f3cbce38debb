# Shared set-up of the whole-process benchmark scripts, sourced after `set -eu` with
#   bench=NAME; default_sizes="MB..."; . "$(dirname "$0")/cli_common.sh"
# It reads BUILD_DIR [RUNS [MB...]] from the script's arguments into build, runs and sizes, makes
# the signer's fixtures ($keys), a work folder removed at exit ($work) holding the generated
# envelopes, and defines measure.
build=$(cd "${1:?usage: $bench.sh BUILD_DIR [RUNS [MB...]]}" && pwd)
runs=${2:-3}
[ $# -ge 2 ] && shift 2 || shift $#
sizes=${*:-$default_sizes}
here=$(cd "$(dirname "$0")" && pwd)
keys=$build/test-fixtures/xmlsec
bash "$here/../tests/support/make_fixtures.sh" xmlsec "$keys"
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-$bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
"$build/bin/kx_bench_docs" "$work" $sizes >/dev/null

# measure NAME COMMAND...: one run's "peak-KiB seconds" (GNU time), appended to $work/NAME.
measure() {
  name=$1
  shift
  if ! /usr/bin/time -f "%M %e" -o "$work/time.out" "$@" >"$work/out.log" 2>&1; then
    echo "$bench: $name failed:" >&2
    tail -5 "$work/out.log" >&2
    exit 1
  fi
  tail -1 "$work/time.out" >>"$work/$name"
}
