#!/usr/bin/env bash
# Checks the bash completion of quillotron-cli against the program itself:
# every option that `--help` lists is offered, and the values an option takes
# from a short list are completed.
#   bash_completion_test.sh COMPLETION_FILE QUILLOTRON_CLI
set -uo pipefail
source "$1"
cli=$2
failures=0

# Completes the last of the words, as bash would after each key press.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quillotron_cli
  if ((${#COMPREPLY[@]} > 0)); then printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '; fi
}

expect() {
  local expected=$1
  shift
  local got
  got=$(complete_words "$@")
  if [[ $got != "$expected" ]]; then
    echo "completing '$*': expected '$expected', got '$got'"
    failures=$((failures + 1))
  fi
}

options_in_help() { "$cli" "$@" --help | grep -o -- '--[a-z-]*' | sort -u | tr '\n' ' '; }

expect "$(printf '%s\n' --help --version devices help report run status | sort | tr '\n' ' ')" quillotron-cli ''
expect "$(options_in_help run)" quillotron-cli run --
expect "$(options_in_help run | tr ' ' '\n' | grep -- '^--dev' | tr '\n' ' ')" quillotron-cli run --dev
expect "$(options_in_help devices)" quillotron-cli devices --
expect "$(printf '%s\n' devices report run status | sort | tr '\n' ' ')" quillotron-cli help ''
expect "all " quillotron-cli run --devices ''
expect "all " quillotron-cli run --devices = a
expect "extended quick standard transfer " quillotron-cli run --plan ''
expect "standard " quillotron-cli run --plan = s
expect "" quillotron-cli run --seed ''
expect "" quillotron-cli run --memory-limit = ''
cd "$(mktemp -d)" && touch burn-in.jsonl
expect "- burn-in.jsonl " quillotron-cli run --json ''
expect "burn-in.jsonl " quillotron-cli run --json = b
expect "$(options_in_help run)" quillotron-cli run --loops 5 --
expect "$(options_in_help report)" quillotron-cli report --
expect "burn-in.jsonl " quillotron-cli report b
expect "burn-in.jsonl " quillotron-cli report burn-in.jsonl --html b
expect "$(options_in_help status)" quillotron-cli status --
expect "burn-in.jsonl " quillotron-cli status b
expect "" quillotron-cli status burn-in.jsonl --max-age ''
rm -f burn-in.jsonl && rmdir "$PWD"

((failures == 0)) && echo "bash completion: every case completed as expected"
exit $((failures > 0))
