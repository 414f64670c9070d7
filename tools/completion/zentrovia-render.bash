# bash completion for zentrovia-render                     -*- shell-script -*-
# Pages, options, the page's fields as FIELD= (after the page and after --to;
# every page's fields with --from alone, whose page is in the file), file
# names after --out and PNG files after --from. The lists follow
# `zentrovia-render --help`; a test keeps them in step.

_zentrovia_render_pages="mandelbrot julia dragon"
_zentrovia_render_options="--size --out --from --frames --to --first --last --overwrite
  --rgba --params --stats --scalar --deep --threads --part --progress --quiet --help --version"

# The field names of page $1; of every page for an empty $1.
_zentrovia_render_fields()
{
    case $1 in
        mandelbrot) echo "X0 X1 Y0 Y1 adderEd" ;;
        julia) echo "P Q N Jaddered" ;;
        dragon) echo "Pd Qd Daddered" ;;
        "") echo "X0 X1 Y0 Y1 adderEd P Q N Jaddered Pd Qd Daddered" ;;
    esac
}

_zentrovia_render()
{
    local cur prev words cword split
    _init_completion -s -n = || return

    # join --out FILE PART...: file names.
    if ((cword > 1)) && [[ ${words[1]} == join ]]; then
        [[ $cur == -* ]] && COMPREPLY=($(compgen -W "--out" -- "$cur")) || _filedir
        return
    fi

    case $prev in
        --out)
            _filedir
            return
            ;;
        --from)
            _filedir png
            return
            ;;
        --size | --frames | --first | --last | --threads | --part)
            return # a number
            ;;
        --help | --version)
            return
            ;;
    esac
    # --option=VALUE of an option without a value to offer; --to=FIELD goes on.
    $split && [[ $prev != --to ]] && return

    # What the words before the current one say: the page, --from, "--".
    local page="" from=false operands=false word i
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ! $operands; then
            case $word in
                --) operands=true; continue ;;
                --from=*) from=true; continue ;;
                --from) from=true; ((i++)); continue ;;
                --size | --out | --frames | --first | --last | --threads | --part)
                    ((i++)) # its value
                    continue
                    ;;
                -*) continue ;;
            esac
        fi
        # The first argument that is neither an option nor FIELD=TEXT is the page.
        if [[ -z $page && $word != *=* ]]; then
            page=$word
            break
        fi
    done

    if [[ $cur == -* ]] && ! $operands; then
        local options=$_zentrovia_render_options
        # Deep views are the Mandelbrot page's alone.
        [[ $page == julia || $page == dragon ]] && options=${options/--deep /}
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    [[ $cur == *=* ]] && return # a field's text

    local fields
    if [[ -n $page ]]; then
        fields=$(_zentrovia_render_fields "$page")
    elif $from; then
        fields=$(_zentrovia_render_fields "")
    else
        COMPREPLY=($(compgen -W "$_zentrovia_render_pages" -- "$cur"))
        return
    fi
    [[ -n $fields ]] || return # an unknown page
    COMPREPLY=($(compgen -W "$fields" -S = -- "$cur"))
    compopt -o nospace
} &&
    complete -F _zentrovia_render zentrovia-render

# ex: filetype=sh
