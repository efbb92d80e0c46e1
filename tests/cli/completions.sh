#!/bin/sh
# The completions that tollivan-cli writes for bash, zsh and fish load in
# each shell without a word on standard error and complete commands,
# subcommands, the words of options with a known set, and files (an image
# argument only to disc images and folders).
# Usage: completions.sh TOLLIVAN-CLI
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

mkdir "$work/home" "$work/scripts" "$work/disc" "$work/disc/sub"
for shell in bash zsh fish; do
    "$program" completions "$shell" >"$work/scripts/completion.$shell" || fail "tollivan-cli completions $shell failed"
done
cp "$work/scripts/completion.zsh" "$work/scripts/_tollivan-cli"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home" XDG_DATA_HOME="$work/home" SCRIPTS="$work/scripts"
# The shells run in a folder of a few files, to complete their names.
cd "$work/disc" || exit 1
touch game.cue game.bin track.chd notes.txt

# Each case: the line typed so far (the cursor at its end), then the words
# every shell offers, sorted. zsh's file completion is its own _files, asked
# with the pattern of images.
cases='tollivan-cli ima|image
tollivan-cli image ver|verify
tollivan-cli image l|lbarefs locate ls
tollivan-cli image replace game.cue PATH |ANYFILES
tollivan-cli image extract game.cue --all s|DIRS
tollivan-cli cheat d|decode
tollivan-cli cheat from-patch game.cue |ANYFILES
tollivan-cli --format |json plain tsv
tollivan-cli image ls --sector-size 23|2336 2352
tollivan-cli sym --symbols-format p|plain psyq
tollivan-cli image locate --sy|--symbols --symbols-format
tollivan-cli --format json image ve|verify
tollivan-cli completions |bash fish zsh
tollivan-cli image ppf game.cue -|--bin --dry-run --force --format --help --parent --sector-size --undo --user-index --version -h
tollivan-cli image patch game.cue 80010000 --ppf n|ANY
tollivan-cli image ls |FILES'

# FILES: what an image argument completes to in the folder; ANY: a file of
# any kind whose name starts with n; ANYFILES: every file of the folder;
# DIRS: the folders whose names start with s.
bash_files='game.bin game.cue sub track.chd' bash_any=notes.txt bash_all='game.bin game.cue notes.txt sub track.chd' bash_dirs=sub
fish_files='game.bin game.cue sub/ track.chd' fish_any=notes.txt fish_all='game.bin game.cue notes.txt sub/ track.chd' fish_dirs=sub/
zsh_files='_files -g *.(cue|bin|iso|chd|ecm|CUE|BIN|ISO|CHD|ECM)' zsh_any=_files zsh_all=_files zsh_dirs='_files -/'

lines() { printf '%s\n' "$cases" | while IFS='|' read -r line _; do printf '%s\n' "$line"; done; }

# bash: the completion function called as readline would, COMP_WORDS split
# where bash splits them.
lines | bash --norc --noprofile -c '
source $SCRIPTS/completion.bash || exit 1
complete -p tollivan-cli >/dev/null || { echo "no completion for tollivan-cli" >&2; exit 1; }
while IFS= read -r line; do
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tollivan_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ \$//"
    echo
done' >"$work/bash.out" 2>"$work/bash.err"
# zsh: loaded by compinit from a folder of fpath, as the package installs it;
# the function run with words and CURRENT set as the completion system sets
# them, compadd (which works only inside a completion) standing in.
lines | zsh -f -c '
fpath=($SCRIPTS $fpath)
autoload -U compinit && compinit -u -d $HOME/zcompdump || exit 1
[[ $_comps[tollivan-cli] == _tollivan-cli ]] || { print -u2 "compinit did not take _tollivan-cli"; exit 1 }
autoload -Uz _tollivan-cli
compadd() { local -a found; local w; for w in "${@[${@[(i)--]}+1,-1]}"; do [[ $w == ${PREFIX}* ]] && found+=$w; done; print -r -- ${(o)found} }
_files() { print -r -- "_files${*:+ $*}" }
while IFS= read -r line; do
    words=(${=line}); [[ $line == *" " ]] && words+=("")
    CURRENT=${#words}; PREFIX=$words[CURRENT]
    _tollivan-cli
done' >"$work/zsh.out" 2>"$work/zsh.err"
# fish: its own complete -C, which asks for the completions of a command line.
lines | fish --no-config -c '
source $SCRIPTS/completion.fish; or exit 1
while read -l line
    complete -C"$line" | string replace -r "\t.*" "" | sort | string join " "
end' >"$work/fish.out" 2>"$work/fish.err"

for shell in bash zsh fish; do
    [ -s "$work/$shell.err" ] && fail "$shell wrote to standard error: $(head -c 400 "$work/$shell.err")"
    eval "files=\$${shell}_files any=\$${shell}_any all=\$${shell}_all dirs=\$${shell}_dirs"
    expected=$(printf '%s\n' "$cases" | while IFS='|' read -r _ want; do
        [ "$want" = FILES ] && want=$files
        [ "$want" = ANY ] && want=$any
        [ "$want" = ANYFILES ] && want=$all
        [ "$want" = DIRS ] && want=$dirs
        printf '%s\n' "$want"
    done)
    got=$(cat "$work/$shell.out")
    if [ "$got" != "$expected" ]; then
        fail "$shell completes differently:"
        printf '%s\n' "$cases" | cut -d'|' -f1 >"$work/lines.txt"
        printf '%s\n' "$expected" >"$work/expected.txt"
        printf '%s\n' "$got" | paste -d'|' "$work/lines.txt" "$work/expected.txt" - >&2
    fi
done
[ "$status" -eq 0 ] && echo "ok: bash, zsh and fish complete tollivan-cli"
exit $status
