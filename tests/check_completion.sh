#!/usr/bin/env bash
# The completions for bash, fish and zsh, each found the way its shell finds
# installed ones, offer what ramble would take at the cursor.
# Usage: check_completion.sh PROGRAM BASH_FILE ZSH_FILE FISH_FILE
set -u
for f in "$@"; do
  [[ -f $f ]] || { echo "no such file: $f"; echo "completion: 0 passed, 1 failed"; exit 1; }
done
program=$(realpath "$1") bash_file=$(realpath "$2") zsh_file=$(realpath "$3") fish_file=$(realpath "$4")
bash_completion=/usr/share/bash-completion/bash_completion

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
share=$scratch/share
mkdir -p "$share/bash-completion/completions" "$share/fish/vendor_completions.d" "$share/zsh" \
  "$scratch/home" "$scratch/bin" "$scratch/tree/alpha" "$scratch/tree/beta"
cp "$bash_file" "$share/bash-completion/completions/ramble"
cp "$fish_file" "$share/fish/vendor_completions.d/ramble.fish"
cp "$zsh_file" "$share/zsh/_ramble"
# fish loads the completion of a command it can find.
ln -s "$program" "$scratch/bin/ramble"
# A command of a name no other one has, to tell command completion apart.
printf '#!/bin/sh\n' >"$scratch/bin/rambletest-cmd"
chmod +x "$scratch/bin/rambletest-cmd"

cd "$scratch/tree"
touch notes.txt
printf '%s\n' 'CC := cc' 'all: prog' 'prog: main.c' '	$(CC) -o prog main.c' 'clean:' \
  '	rm -f prog' 'check:: all' '.PHONY: all clean check' '%.o: %.c' '	$(CC) -c $<' \
  '# deploy: not a rule' >Makefile
printf 'lib:\r\ndocs: lib\r\n' >other.mk
# The tree owner's: a name that a glob of the switches would match, and a
# rule that a shell would run as a command were it expanded.
touch -- -z
printf '%s\n' 'safe:' '`>pwned`:' '(true>pwned):' >hostile.mk

export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share
export XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_DIRS=$share
export PATH=$scratch/bin:$PATH

# Each prints what its shell offers for the line, the cursor at its end, one
# candidate a line, without the slash that marks a folder; whatever the shell
# says on standard error fails the case.
offers_bash() {
  bash --norc --noprofile -c '
    . "$1" || exit 1
    __load_completion ramble || { echo "no completion found for ramble"; exit 1; }
    registered=$(complete -p ramble) || exit 1
    func=${registered#*-F }; func=${func%% *}
    COMP_LINE=$2 COMP_POINT=${#2}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    # It tells the line editor how to show candidates, and there is none.
    compopt() { :; }
    "$func" ramble "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$bash_completion" "$1" | sed 's:/$::'
}

offers_fish() {
  fish -c 'complete -C $argv[1]' "$1" | cut -f1 | sed 's:/$::'
}

# zsh completes only inside its line editor, so the functions _ramble hands
# its candidates to stand in here and print them (_describe each with its
# description, where DESCRIBE is set); _normal prints the command line it
# was handed once the command's own completion takes over.
offers_zsh() {
  zsh -f -c '
    fpath=("$1" $fpath)
    autoload -Uz _ramble
    starts() { [[ ${1[1,$#PREFIX]} == "$PREFIX" ]] }
    _files() {
      local f
      if [[ $1 == -/ ]]; then for f in *(N/); starts $f && print -r -- $f
      else for f in *(N); starts $f && print -r -- $f; fi
    }
    _describe() {
      local e
      for e in "${(@P)4}"; starts ${e%%:*} && print -r -- ${${DESCRIBE+$e}:-${e%%:*}}
    }
    compset() {
      [[ $1 == -P && $PREFIX == "$2"* ]] || return 1
      PREFIX=${PREFIX#"$2"}
    }
    compadd() { local w; [[ $1 == -a ]] && for w in "${(@P)2}"; starts $w && print -r -- $w }
    _wanted() { shift 3; "$@" }
    _message() { : }
    _normal() {
      local c
      if (( CURRENT == 1 )); then for c in ${(k)commands}; starts $c && print -r -- $c
      else print -r -- "normal: ${words[*]} @$CURRENT"; fi
    }
    words=(${=2})
    [[ $2 == *" " ]] && words+=("")
    CURRENT=$#words PREFIX=$words[-1]
    _ramble' zsh "$share/zsh" "$1"
}

# line (the cursor at its end) | shells | all of these offered | none of these
cases=(
  'ramble -|bfz|-h -? -v -o -n -l -s -e -M -m -p -d|notes.txt alpha -z'
  'ramble -M hostile.mk |bfz|safe|'
  'ramble -s |bfz|alpha beta|notes.txt Makefile -v'
  'ramble -sfrom al|bfz|alpha|beta -v'
  'ramble -s alpha -|bfz|-v -e|'
  'ramble -n|bfz|-n|'
  'ramble -s -e |bfz|rambletest-cmd|notes.txt'
  'ramble -e |bfz|alpha notes.txt Makefile other.mk|-v all'
  'ramble -e -v no|bfz|notes.txt|Makefile'
  'ramble -M |bfz|notes.txt other.mk|all -v'
  'ramble -m |bfz|all prog clean check|CC .PHONY %.o deploy $(CC) -v notes.txt'
  'ramble -M other.mk |bfz|lib docs|all clean lib\r'
  'ramble -m -e other.mk |bfz|lib docs|all other.mk'
  'ramble -e -m |bfz|all clean|notes.txt'
  'ramble -m -M |bfz|notes.txt other.mk|all'
  'ramble -m -|bfz|-v -e|all'
  'ramble -m clean -|bfz||-v -e'
  'ramble -e notes.txt rambletest|bfz|rambletest-cmd|notes.txt'
  'ramble -m clean rambletest|bfz|rambletest-cmd|clean'
  'ramble -M other.mk lib rambletest|bfz|rambletest-cmd|lib'
  'ramble -v -s -v rambletest|bfz|rambletest-cmd|alpha'
  'ramble -help rambletest|bfz|rambletest-cmd|'
  'ramble -d3 -|bfz|-v -l|'
  'ramble -p 1 Foo -|bfz|-v -e|'
  'ramble -p |bfz||notes.txt alpha -v rambletest-cmd'
  'ramble -p 1 |bfz||notes.txt alpha -v rambletest-cmd'
  'ramble rambletest-cmd -|bfz||-v -e -h'
  'ramble -v ls --al|bf|--all|-v'
  'ramble -m clean make cl|bf|clean|'
  'ramble -v ls --al|z|normal: ls --al @2|'
  'ramble -m clean make cl|z|normal: make cl @2|'
  'ramble --|bfz|--help --exclude --max-depth --print0 --summary|-v -h notes.txt'
  'ramble -|bfz|-v --help --dry-run|notes.txt'
  'ramble --ex|bfz|--exclude|--help --max-depth'
  'ramble --exclude |bfz|alpha beta|notes.txt Makefile --help -v'
  'ramble -v --exclude al|bfz|alpha|beta notes.txt'
  'ramble --exclude=al|bz|alpha|beta notes.txt'
  'ramble --exclude=al|f|--exclude=alpha|--exclude=beta alpha'
  'ramble --max-depth |bfz||notes.txt alpha -v --help rambletest-cmd'
  'ramble --min-depth |bfz||notes.txt alpha -v --help rambletest-cmd'
  'ramble --max-depth=|bfz||notes.txt alpha -v --help rambletest-cmd'
  'ramble --max-depth 1 -|bfz|-v -l --exclude|'
  'ramble --min-depth=1 --max-depth=1 -|bfz|-v --print|'
  'ramble --exclude node_modules -m |bfz|all clean|notes.txt'
  'ramble --dry-run rambletest|bfz|rambletest-cmd|'
  'ramble --dry-run -e |bfz|notes.txt other.mk|--help'
  'ramble -s --exclude -|bfz|-v --print|'
  'ramble -- -|bfz|-v --help|'
  'ramble rambletest-cmd --|bfz||--help --exclude -v'
)

passed=0 failed=0
fail() {
  printf 'FAIL %s: %s\n' "$1" "$2"
  failed=$((failed + 1))
}

have_fish=0 have_zsh=0
command -v fish >/dev/null && have_fish=1
command -v zsh >/dev/null && have_zsh=1
if [[ ! -r $bash_completion ]]; then
  fail bash "bash-completion is not installed"
  echo "completion: $passed passed, $failed failed"
  exit 1
fi

for c in "${cases[@]}"; do
  IFS='|' read -r line shells want avoid <<<"$c"
  for sh in b f z; do
    [[ $shells == *$sh* ]] || continue
    case $sh in
      b) name=bash ;;
      f) name=fish; ((have_fish)) || continue ;;
      z) name=zsh; ((have_zsh)) || continue ;;
    esac
    got=$("offers_$name" "$line" 2>"$scratch/stderr")
    ok=1
    [[ -s $scratch/stderr ]] && ok=0 got+=$'\n'"stderr: $(<"$scratch/stderr")"
    if [[ $want == normal:* ]]; then
      [[ $got == "$want" ]] || ok=0
    else
      read -ra words <<<"$want"
      for w in "${words[@]}"; do
        grep -qxF -- "$w" <<<"$got" || ok=0
      done
      read -ra words <<<"$avoid"
      for w in "${words[@]}"; do
        w=${w//\\r/$'\r'}
        grep -qxF -- "$w" <<<"$got" && ok=0
      done
    fi
    if ((ok)); then
      passed=$((passed + 1))
    else
      fail "$name '$line'" "offered [$(tr '\n' ' ' <<<"$got")], wanted [$want] and none of [$avoid]"
    fi
  done
done

# No candidate was ever run.
if [[ -e pwned ]]; then fail "a rule of hostile.mk" "was run as a command"; else passed=$((passed + 1)); fi

# The long options each shell offers are those of ramble --help, which prints
# them from the program's own table, and zsh and fish tell them by its help
# lines (fish's, as its own, begin with a capital).
long_options=$("$program" --help | sed -n '/^Long options/,$ s/^  \(--[a-z0-9-]*\)[^ ]* \{1,\}\(.*\)$/\1:\2/p' |
  LC_ALL=C sort)
same_list() {
  if [[ -n $long_options && $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    fail "$1" "$(diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") | sed -n 's/^[<>]/&/p' | tr '\n' ' ')"
  fi
}
same_list "bash: the long options of --help" "$(offers_bash 'ramble --' | LC_ALL=C sort)" \
  "$(cut -d: -f1 <<<"$long_options" | LC_ALL=C sort)"
if ((have_zsh)); then
  same_list "zsh: the long options of --help, each with its line" \
    "$(DESCRIBE=1 offers_zsh 'ramble --' | LC_ALL=C sort)" "$long_options"
fi
if ((have_fish)); then
  same_list "fish: the long options of --help, each with its line" \
    "$(fish -c 'complete -C "ramble --"' | tr '\t' ':' | LC_ALL=C sort)" \
    "$(sed 's/:\(.\)/:\U\1/' <<<"$long_options")"
fi

# Beyond the cases, each file must parse as a whole, and zsh must take
# _ramble for the completion of ramble from its first line.
if ((have_zsh)); then
  if zsh -n "$zsh_file"; then passed=$((passed + 1)); else fail zsh "zsh -n $zsh_file"; fi
  described=$(DESCRIBE=1 offers_zsh 'ramble -' | grep -c '^-.:.')
  if ((described == 12)); then passed=$((passed + 1)); else fail zsh "$described of 12 switches described"; fi
  found=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit && compinit -u -D
                     print -r -- $_comps[ramble]' zsh "$share/zsh")
  if [[ $found == _ramble ]]; then passed=$((passed + 1)); else fail zsh "compinit gives ramble [$found]"; fi
else
  echo "zsh is not installed: its cases are left out"
fi
if ((have_fish)); then
  if fish -n "$fish_file"; then passed=$((passed + 1)); else fail fish "fish -n $fish_file"; fi
  described=$(fish -c 'complete -C "ramble -"' | grep -c $'^-.\t.')
  if ((described == 12)); then passed=$((passed + 1)); else fail fish "$described of 12 switches described"; fi
else
  echo "fish is not installed: its cases are left out"
fi

echo "completion: $passed passed, $failed failed"
((failed == 0))
