# bash completion for velkor                                     -*- shell-script -*-
#
# Completes the options and their values (rule lists, backup controls), the settings of
# "velkor config" with on/off for flags, and as paths the MIDI files, LZH archives and
# directories. Uses nothing but bash itself.

_velkor_rules="delcp delkp p delmulti innoteoff delnoteoff deltext useuex mac dellyrics rscc"
_velkor_flags="$_velkor_rules n play comp verify rsflg best"
_velkor_keys="$_velkor_flags smffile newmiddir playerfile xpos ypos unpacklimit release workmemory"
_velkor_backups="none off numbered t existing nil simple never"
_velkor_options="--output= --stdout --force --fixed= --on= --off= --all --best --release= --work-memory= --recursive --dereference
  --jobs= --yes --no --backup --backup= --preserve --dry-run --verify --verify=render
  --soundfont= --no-verify --report
  --json --quiet --verbose --play --play= --no-play --stats --no-stats --ini= --help
  --version"

# The MIDI files, LZH archives and directories whose names begin with $1 (any letter case).
_velkor_paths()
{
    local name IFS=$'\n'
    for name in $(compgen -f -- "$1"); do
        if [[ -d $name ]]; then
            COMPREPLY+=("$name")
        else
            case ${name,,} in
            *.mid | *.midi | *.kar | *.smf | *.lzh) COMPREPLY+=("$name") ;;
            esac
        fi
    done
    compopt -o filenames 2>/dev/null
}

# Completes the last of a comma-separated list of rules with those not in it yet.
_velkor_rule_list()
{
    local done=""
    [[ $1 == *,* ]] && done=${1%,*},
    local rule
    for rule in $(compgen -W "$_velkor_rules" -- "${1##*,}"); do
        [[ ,$done == *,$rule,* ]] || COMPREPLY+=("$done$rule")
    done
}

# The value of an option: $1 the option, $2 what is typed of its value.
_velkor_value()
{
    case $1 in
    --on | --off) _velkor_rule_list "$2" ;;
    --backup) COMPREPLY=($(compgen -W "$_velkor_backups" -- "$2")) ;;
    --play) COMPREPLY=($(compgen -c -- "$2")) ;;
    -j | --jobs) COMPREPLY=($(compgen -W "0 1 2 4 8" -- "$2")) ;;
    -o | --output | --fixed | --ini)
        COMPREPLY=($(compgen -f -- "$2"))
        compopt -o filenames 2>/dev/null
        ;;
    *) return 1 ;;
    esac
}

_velkor()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # bash splits "--on=delcp" at the "=": the words are --on, = and delcp.
    if [[ $cur == = ]]; then
        _velkor_value "$prev" "" && return
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        _velkor_value "${COMP_WORDS[COMP_CWORD - 2]}" "$cur" && return
    fi

    # velkor [--ini FILE] config [KEY [VALUE]]
    local i config=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        config)
            config=$i
            break
            ;;
        --ini) ((i++)) ;;
        -*) ;;
        *) break ;;
        esac
    done
    if ((config > 0)); then
        case $((COMP_CWORD - config)) in
        1) COMPREPLY=($(compgen -W "$_velkor_keys" -- "$cur")) ;;
        2)
            local key=${COMP_WORDS[config + 1],,}
            case " $_velkor_flags " in
            *" $key "*) COMPREPLY=($(compgen -W "on off" -- "$cur")) ;;
            *)
                case $key in
                playerfile) COMPREPLY=($(compgen -c -- "$cur")) ;;
                smffile | newmiddir) _velkor_paths "$cur" ;;
                esac
                ;;
            esac
            ;;
        esac
        return
    fi

    case $prev in
    -o | --output | --fixed | --ini | -j | --jobs | --on | --off)
        _velkor_value "$prev" "$cur"
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$_velkor_options -o -c -r -L -j -y -n -p -q -v -h -V" -- "$cur"))
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "config" -- "$cur"))
    fi
    _velkor_paths "$cur"
}

complete -F _velkor velkor
