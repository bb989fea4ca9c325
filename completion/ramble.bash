# bash completion for ramble                               -*- shell-script -*-

# The rules that -m and -M can test for: names that begin a line of the file
# and end at a colon, leaving out special targets, patterns, variables and
# assignments.
_ramble_rules()
{
    [[ -f $1 && -r $1 ]] || return
    sed -n 's/\r$//; /^[^.#%$:=[:space:]][^#%$:=[:space:]]*:\($\|[^=]\)/s/:.*//p' -- "$1" 2>/dev/null
}

_ramble()
{
    local cur prev words cword split
    # -s: a long option and its value in one word, --exclude=VALUE, is split.
    _init_completion -s -n : || return

    # Reads the words before the cursor as ramble does: a word is a switch only
    # while no other word has been met, only the letter after the dash counts,
    # -s and -p take the next one and two words whatever they look like, and
    # the first other words are the file and rule that -e, -M or -m wait for.
    # Among the switches, a word of two dashes and a name is a long option;
    # those that take a value and have none after = take the next word.
    local i word check=0 make=0 file="" ended=0
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ((!ended)) && [[ $word == --?* ]]; then
            case $word in
                --exclude | --max-depth | --min-depth)
                    if ((i + 1 == cword)); then
                        # A folder's name, or a number: nothing to offer.
                        [[ $word == --exclude ]] && _filedir -d
                        return
                    fi
                    ((i++))
                    ;;
            esac
        elif ((!ended)) && [[ $word == -* ]]; then
            case ${word:1:1} in
                s)
                    if ((i + 1 == cword)); then
                        _filedir -d
                        return
                    fi
                    ((i++))
                    ;;
                p)
                    # A segment number, then its text: nothing to offer.
                    ((i + 2 >= cword)) && return
                    ((i += 2))
                    ;;
                e) check=1 ;;
                M) check=1 make=1 ;;
                m) check=2 make=2 file=Makefile ;;
            esac
        elif ((check == 1)); then
            ended=1 check=2 file=$word
        elif ((check == 2 && make != 0)); then
            ended=1 check=3
        else
            # From the first word of the command on, that command's own
            # completion applies.
            _command_offset "$i"
            return
        fi
    done

    if ((!ended)) && [[ $split == true ]]; then
        # The value glued to its option by =, the option now in prev.
        [[ $prev == --exclude ]] && _filedir -d
    elif ((!ended)) && [[ $cur == -* ]]; then
        # Compared, never expanded: -? would match a file's name as a glob.
        for word in -h '-?' -v -o -n -l -s -e -M -m -p -d --help --version --exclude \
            --max-depth --min-depth --one-file-system --dry-run --print --print0 --keep-going \
            --fail-fast --summary --jobs --progress; do
            [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
        done
    elif ((check == 1)); then
        _filedir
    elif ((check == 2 && make != 0)); then
        # The rules are the tree owner's text: compgen -W would expand them,
        # and run a rule such as `cmd` as a command.
        while IFS= read -r word; do
            [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
        done < <(_ramble_rules "$file")
    else
        _command_offset "$cword"
    fi
} &&
    complete -F _ramble ramble

# ex: filetype=sh
