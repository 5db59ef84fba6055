#!/usr/bin/env bash
# scripts/run-scenarios chooses its service as it says: the stand-in unless going live
# is asked for beside the token, and it names its choice on its first line.
# Usage: run_scenarios_test.sh ROOT (LARKWIRE_BUILD_DIR names the build to use).
set -uo pipefail
script=$1/scripts/run-scenarios
tmp=$(mktemp -d "${TMPDIR:-/tmp}/larkwire-run-scenarios-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0
made_up="123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQr"

# NAME WANT_STATUS WANT_FIRST_LINE WANT_IN_STDERR -- COMMAND...
check() {
  local name=$1 want_status=$2 want_first=$3 want_err=$4
  shift 5
  local status=0 bad=0
  "$@" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  local first
  first=$(head -n1 "$tmp/err")
  if [ "$status" != "$want_status" ]; then
    echo "$name: status $status, want $want_status" >&2
    bad=1
  fi
  if [[ $first != *"$want_first"* ]]; then
    echo "$name: first line \"$first\", want it to hold \"$want_first\"" >&2
    bad=1
  fi
  if ! grep -q -F -e "$want_err" "$tmp/err"; then
    echo "$name: standard error lacks \"$want_err\"" >&2
    bad=1
  fi
  if grep -q -F "$made_up" "$tmp/out" "$tmp/err"; then
    echo "$name: the token shows in the output" >&2
    bad=1
  fi
  if [ "$bad" = 1 ]; then
    sed 's/^/  /' "$tmp/err" >&2
    failed=1
  fi
}

check "a token alone stays on the stand-in" 0 "against a local stand-in" "LARKWIRE_BOT_TOKEN is set but not used" -- \
  env -u LARKWIRE_LIVE LARKWIRE_BOT_TOKEN="$made_up" "$script" -run notoken
if ! grep -q '^PASS$' "$tmp/out"; then
  echo "a token alone: the scenario did not pass on the stand-in" >&2
  failed=1
fi
check "--live without a token" 2 "--live (or LARKWIRE_LIVE=1) needs LARKWIRE_BOT_TOKEN" "needs LARKWIRE_BOT_TOKEN" -- \
  env -u LARKWIRE_BOT_TOKEN -u LARKWIRE_LIVE "$script" --live -run notoken
check "LARKWIRE_LIVE of another value" 2 "LARKWIRE_LIVE must be 1" "LARKWIRE_LIVE must be 1" -- \
  env LARKWIRE_BOT_TOKEN="$made_up" LARKWIRE_LIVE=yes "$script" -run notoken
# Live, with a selection that runs nothing, so that no request leaves the machine.
check "LARKWIRE_LIVE=1 beside the token" 0 "against the real service at http://127.0.0.1:9" "messages are really sent" -- \
  env LARKWIRE_BOT_TOKEN="$made_up" LARKWIRE_LIVE=1 LARKWIRE_API_URL=http://127.0.0.1:9 "$script" -run '^NoSuchScenario$'
check "--live beside the token" 0 "against the real service at http://127.0.0.1:9" "messages are really sent" -- \
  env -u LARKWIRE_LIVE LARKWIRE_BOT_TOKEN="$made_up" LARKWIRE_API_URL=http://127.0.0.1:9 "$script" -run '^NoSuchScenario$' --live
# Without -v the output is the report alone: no request or answer line of the library's log.
check "a run without -v" 0 "against a local stand-in" "against a local stand-in" -- \
  env -u LARKWIRE_BOT_TOKEN -u LARKWIRE_LIVE "$script" -run 'TestGetUpdates|TestSendWithMessage$'
if [ "$(cat "$tmp/out")" != PASS ] || [ "$(wc -l <"$tmp/err")" != 1 ]; then
  echo "a run without -v: want the report \"PASS\" and the first line alone, got:" >&2
  sed 's/^/  /' "$tmp/out" "$tmp/err" >&2
  failed=1
fi
exit "$failed"
