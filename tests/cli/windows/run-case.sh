#!/usr/bin/env bash
# run-case.sh EMULATOR RIVELO.EXE RIVELO-TOOL.EXE MARKER.EXE CASE.sh: runs one
# command-line test case of the Windows programs under the emulator (Wine) in
# a fresh folder, which is removed afterwards.
set -euo pipefail
case_file=$(cd "$(dirname "$5")" && pwd)/$(basename "$5")
CLI_DIR=$(cd "$(dirname "$0")" && pwd)
EMULATOR=$1
RIVELO=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
RIVELO_TOOL=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
MARKER=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
CASE_NAME=$(basename "$5" .sh)
export CLI_DIR EMULATOR RIVELO RIVELO_TOOL MARKER CASE_NAME
WORK=$(mktemp -d)
export WORK
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
bash -c 'source "$CLI_DIR/lib.sh"; source "$1"' _ "$case_file"
