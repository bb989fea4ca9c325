# fish completion for ramble

# Reads the words before the cursor as ramble does and prints what the word
# under the cursor can be: "switch" while switches are still read and the
# word begins with a dash; "start" after -s; "segment" for the two words
# after -p; "folder" after --exclude, "glued" in --exclude=..., "number"
# after or in --max-depth and --min-depth; "file" and "rule FILE" for the
# values that -e, -M and -m wait for, in that order; else "command N", N
# being the place of the command's first word.
function __ramble_expects
    set -l words (commandline -opc)
    set -l check 0
    set -l make 0
    set -l file
    set -l ended 0
    set -l i 2
    while test $i -le (count $words)
        set -l word $words[$i]
        if test $ended -eq 0; and string match -q -- '--?*' $word
            # A long option; one that takes a value and has none after =
            # takes the next word.
            switch $word
                case --exclude --max-depth --min-depth
                    if test $i -eq (count $words)
                        if test $word = --exclude
                            echo folder
                        else
                            echo number
                        end
                        return
                    end
                    set i (math $i + 1)
            end
        else if test $ended -eq 0; and string match -q -- '-*' $word
            # Only the letter after the dash counts; -s and -p take the next
            # one and two words whatever they look like.
            switch (string sub -s 2 -l 1 -- $word)
                case s
                    if test $i -eq (count $words)
                        echo start
                        return
                    end
                    set i (math $i + 1)
                case p
                    if test (math $i + 2) -gt (count $words)
                        echo segment
                        return
                    end
                    set i (math $i + 2)
                case e
                    set check 1
                case M
                    set check 1
                    set make 1
                case m
                    set check 2
                    set make 2
                    set file Makefile
            end
        else if test $check -eq 1
            set ended 1
            set check 2
            set file $word
        else if test $check -eq 2 -a $make -ne 0
            set ended 1
            set check 3
        else
            echo command $i
            return
        end
        set i (math $i + 1)
    end
    # While switches are read, a word that begins with a dash is one.
    set -l current (commandline -ct)
    if test $ended -eq 0; and string match -q -- '--exclude=*' $current
        echo glued
    else if test $ended -eq 0; and string match -q -r -- '^--(max|min)-depth=' $current
        echo number
    else if test $ended -eq 0; and string match -q -- '-*' $current
        echo switch
    else if test $check -eq 1
        echo file
    else if test $check -eq 2 -a $make -ne 0
        echo rule $file
    else
        echo command $i
    end
end

function __ramble_is
    test (string split -f1 ' ' -- (__ramble_expects)) = $argv[1]
end

# The rules that -m and -M can test for: names that begin a line of the file
# and end at a colon, leaving out special targets, patterns, variables and
# assignments.
function __ramble_rules
    set -l file (string replace -rf '^rule ' '' -- (__ramble_expects))
    test -f "$file" -a -r "$file"; or return
    string replace -r '\r$' '' <$file | string replace -rf '^([^.#%$:=\s][^#%$:=\s]*):(?!=).*' '$1'
end

# The folders for --exclude=..., each after the option.
function __ramble_glued_folders
    set -l current (commandline -ct)
    for folder in (__fish_complete_directories (string replace -- '--exclude=' '' $current))
        printf '%s\n' "--exclude=$folder"
    end
end

# From the first word of the command on, that command's own completion
# applies.
function __ramble_command
    set -l first (string replace -rf '^command ' '' -- (__ramble_expects))
    set -l words (commandline -opc)
    complete --do-complete=(string join ' ' -- (string escape -- $words[$first..-1]) (commandline -ct))
end

complete -c ramble -f
complete -c ramble -n '__ramble_is switch' -a -h -d 'Show the usage screen (with -v, the detailed one)'
complete -c ramble -n '__ramble_is switch' -a '-\?' -d 'Show the usage screen, as -h'
complete -c ramble -n '__ramble_is switch' -a -v -d 'Print each folder and its command before it runs'
complete -c ramble -n '__ramble_is switch' -a -o -d 'Send standard error where standard output goes'
complete -c ramble -n '__ramble_is switch' -a -n -d 'Run in the starting folder only'
complete -c ramble -n '__ramble_is switch' -a -l -d 'Run only in folders without subfolders'
complete -c ramble -n '__ramble_is switch' -a -s -d 'Start in the folder that follows'
complete -c ramble -n '__ramble_is switch' -a -e -d 'Run only where the file (first argument) exists'
complete -c ramble -n '__ramble_is switch' -a -M -d 'Run only where the file (first argument) has the rule (second)'
complete -c ramble -n '__ramble_is switch' -a -m -d 'Run only where Makefile has the rule (first argument), by default make rule'
complete -c ramble -n '__ramble_is switch' -a -p -d 'Replace segment n of the paths %p inserts by a text'
complete -c ramble -n '__ramble_is switch' -a -d -d 'Debug traces at level N, -dN (-d alone is -d1)'
complete -c ramble -n '__ramble_is switch' -a --help -d 'The detailed screen and this list, on standard output'
complete -c ramble -n '__ramble_is switch' -a --version -d 'The version, on standard output'
complete -c ramble -n '__ramble_is switch' -a --exclude -d 'Leave out folders whose name matches GLOB, or whose path below the start does if it holds /'
complete -c ramble -n '__ramble_is switch' -a --max-depth -d 'Enter no folder deeper than N below the start (itself 0)'
complete -c ramble -n '__ramble_is switch' -a --min-depth -d 'Run only in folders N or more below the start'
complete -c ramble -n '__ramble_is switch' -a --one-file-system -d 'Leave out folders on another file system than the start'
complete -c ramble -n '__ramble_is switch' -a --dry-run -d 'Print each folder and the command it would run; run nothing'
complete -c ramble -n '__ramble_is switch' -a --print -d 'Print the host path of each folder, one a line; run nothing'
complete -c ramble -n '__ramble_is switch' -a --print0 -d 'The same, each path ended by a NUL byte'
complete -c ramble -n '__ramble_is switch' -a --keep-going -d 'Pass over a folder that cannot be entered or read, say so, and go on'
complete -c ramble -n '__ramble_is switch' -a --fail-fast -d 'Stop at the first command that fails, naming its folder'
complete -c ramble -n '__ramble_is switch' -a --summary -d 'List the folders whose command failed, at the end'
complete -c ramble -n '__ramble_is switch' -a --jobs -d 'Run up to N commands at once (alone: one a processor), output in walk order'
complete -c ramble -n '__ramble_is switch' -a --progress -d 'Keep a line of progress at the foot of standard error, where that is a terminal'
complete -c ramble -n '__ramble_is folder' -x -a '(__fish_complete_directories (commandline -ct))'
complete -c ramble -n '__ramble_is glued' -x -a '(__ramble_glued_folders)'
complete -c ramble -n '__ramble_is number' -x
complete -c ramble -n '__ramble_is start' -x -a '(__fish_complete_directories (commandline -ct))'
complete -c ramble -n '__ramble_is segment' -x
complete -c ramble -n '__ramble_is file' -F
complete -c ramble -n '__ramble_is rule' -x -a '(__ramble_rules)'
complete -c ramble -n '__ramble_is command' -x -a '(__ramble_command)'
