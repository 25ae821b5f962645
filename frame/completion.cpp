#include "frame/completion.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace frame {

namespace {

// The shared part of every program's script. A program's own function sets
// `style`, `options` (the option words), `arguments` (per option, how its
// argument is completed: "none", "free", "dirs", "files ENDINGS...",
// "fields F1,F2,..." with the values of each field separated by blanks),
// `names` (per file name, "files ENDINGS..." or "none") and `repeat` (1 when
// the last name repeats), then calls _nqx_complete.
const char kSharedFunctions[] = R"bash(
# The words of a command line as the shell will pass them: quotes and
# backslashes taken away. The last word is the one at the cursor ('' after a
# blank).
_nqx_split_words() {
  local text=$1 c quote= word= started=0 i
  _nqx_words=()
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ -n $quote ]]; then
      if [[ $c == "$quote" ]]; then
        quote=
      elif [[ $quote == '"' && $c == '\' ]]; then
        ((i++))
        word+=${text:i:1}
      else
        word+=$c
      fi
    elif [[ $c == '\' ]]; then
      ((i++))
      word+=${text:i:1}
      started=1
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c
      started=1
    elif [[ $c == [[:space:]] ]]; then
      if ((started)); then
        _nqx_words+=("$word")
        word=
        started=0
      fi
    else
      word+=$c
      started=1
    fi
  done
  _nqx_words+=("$word")
}

# Sets _nqx_option to the index of the option that word $1 is (or -1), and
# _nqx_attached to 1 when the word holds its argument.
_nqx_find_option() {
  local w=$1 k name
  _nqx_option=-1
  _nqx_attached=0
  if [[ $style == dos && $w != --* ]]; then
    name=/${w:1:1}
    name=${name^^}
    [[ ${#w} -gt 2 ]] && _nqx_attached=1
  else
    name=${w%%=*}
    [[ $w == *=* ]] && _nqx_attached=1
  fi
  for k in "${!options[@]}"; do
    if [[ ${options[k]} == "$name" ]]; then
      _nqx_option=$k
      return
    fi
  done
}

# True when word $1 is an option, not a file name.
_nqx_is_option() {
  [[ $1 == -?* || ($style == dos && $1 == /* && $1 != /*/*) ]]
}

# Adds to _nqx_found the files and directories that begin with $1; files
# that end in one of the endings after it (any case) only, unless none does.
_nqx_files() {
  local typed=$1 f lower e matched
  shift
  local -a all=() kept=() files=()
  mapfile -t all < <(compgen -f -- "$typed")
  for f in "${all[@]}"; do
    if [[ -d $f ]]; then
      kept+=("$f")
      continue
    fi
    files+=("$f")
    lower=${f,,}
    matched=$(($# == 0))
    for e in "$@"; do
      [[ $lower == *."$e" ]] && matched=1
    done
    ((matched)) && kept+=("$f")
  done
  if ((${#kept[@]} == ${#all[@]} - ${#files[@]})); then
    kept=("${all[@]}")
  fi
  _nqx_found+=("${kept[@]}")
  _nqx_filenames=1
}

# Adds to _nqx_found what the completion kind $1 offers for the typed text $2,
# each candidate behind $3.
_nqx_offer() {
  local kind=$1 typed=$2 lead=$3 f v head
  local -a fields=() values=()
  case $kind in
    files*)
      local -a before=("${_nqx_found[@]}")
      _nqx_found=()
      # shellcheck disable=SC2086
      _nqx_files "$typed" ${kind#files}
      for f in "${_nqx_found[@]}"; do before+=("$lead$f"); done
      _nqx_found=("${before[@]}")
      ;;
    dirs)
      mapfile -t values < <(compgen -d -- "$typed")
      for f in "${values[@]}"; do _nqx_found+=("$lead$f"); done
      _nqx_filenames=1
      ;;
    words*)
      read -ra values <<<"${kind#words }"
      for v in "${values[@]}"; do [[ $v == "$typed"* ]] && _nqx_found+=("$lead$v"); done
      ;;
    fields*)
      IFS=, read -ra fields <<<"${kind#fields }"
      local commas=${typed//[^,]/}
      local n=${#commas}
      local tail=${typed##*,}
      head=${typed%"$tail"}
      if ((n < ${#fields[@]})); then
        read -ra values <<<"${fields[n]}"
        for v in "${values[@]}"; do
          [[ $v == "$tail"* ]] || continue
          if ((n + 1 < ${#fields[@]})); then
            _nqx_found+=("$lead$head$v,")
          else
            _nqx_found+=("$lead$head$v")
          fi
        done
      fi
      ;;
  esac
}

_nqx_complete() {
  local line=${COMP_LINE:0:COMP_POINT} w k i ended=0 position=0 expect=
  _nqx_split_words "$line"
  local n=${#_nqx_words[@]}
  local cur=${_nqx_words[n - 1]}
  for ((i = 1; i < n - 1; i++)); do
    w=${_nqx_words[i]}
    if [[ -n $expect ]]; then
      expect=
    elif ((ended)); then
      ((position++))
    elif [[ $w == -- ]]; then
      ended=1
    elif _nqx_is_option "$w"; then
      _nqx_find_option "$w"
      if ((_nqx_option >= 0 && !_nqx_attached)) && [[ ${arguments[_nqx_option]} != none ]]; then
        expect=${arguments[_nqx_option]}
      fi
    elif [[ $style != dos || $w != / ]]; then
      ((position++))  # a lone "/" names nothing
    fi
  done

  _nqx_found=()
  _nqx_filenames=0
  local name_kind=none
  if ((position < ${#names[@]})); then
    name_kind=${names[position]}
  elif ((repeat && ${#names[@]} > 0)); then
    name_kind=${names[-1]}
  fi
  if [[ -n $expect ]]; then
    _nqx_offer "$expect" "$cur" ""
  elif ((!ended)) && { [[ $cur == - ]] || _nqx_is_option "$cur"; }; then
    _nqx_find_option "$cur"
    if ((_nqx_option >= 0 && _nqx_attached)) && [[ ${arguments[_nqx_option]} != none ]]; then
      # The argument in the same word: "/P:0,1", "--svg=chart.svg".
      local value
      if [[ $style == dos && $cur != --* ]]; then
        value=${cur:2}
        [[ $value == [:=]* ]] && value=${value:1}
      else
        value=${cur#*=}
      fi
      _nqx_offer "${arguments[_nqx_option]}" "$value" "${cur%"$value"}"
    else
      local upper=${cur^^}
      for k in "${!options[@]}"; do
        w=${options[k]}
        if [[ $style == dos && $w != --* ]]; then
          # As typed: "/" or "-", and the letter in the case typed, so that
          # "/p" stays the start of both "/p:" and "/proc".
          w=${cur:0:1}${w:1}
          [[ ${arguments[k]} != none ]] && w+=:
          [[ ${w^^} == "$upper"* ]] || continue
          ((${#cur} >= 2)) && w=${cur:0:2}${w:2}
          _nqx_found+=("$w")
        elif [[ $w == "$cur"* ]]; then
          _nqx_found+=("$w")
        fi
      done
      # "/ho" may be the start of an absolute path as well.
      [[ $style == dos && $cur == /* ]] && _nqx_offer "$name_kind" "$cur" ""
    fi
  else
    _nqx_offer "$name_kind" "$cur" ""
  fi

  # The shell replaces only the text after the last ":" or "=" that breaks
  # words for it.
  local lead=$cur
  [[ $COMP_WORDBREAKS == *:* ]] && lead=${lead##*:}
  [[ $COMP_WORDBREAKS == *=* ]] && lead=${lead##*=}
  lead=${cur:0:${#cur}-${#lead}}
  COMPREPLY=()
  for w in "${_nqx_found[@]}"; do COMPREPLY+=("${w#"$lead"}"); done
  ((_nqx_filenames)) && compopt -o filenames 2>/dev/null
  if ((${#COMPREPLY[@]} > 0)); then
    local open=1
    for w in "${COMPREPLY[@]}"; do [[ $w == *[,:=] ]] || open=0; done
    ((open)) && compopt -o nospace 2>/dev/null
  fi
  return 0
}
)bash";

// How the script's function names a completion kind.
std::string kind_text(const Completion& completion) {
  switch (completion.kind) {
    case Completion::NOTHING: return "free";
    case Completion::FILES:
      return completion.text != nullptr ? std::string("files ") + completion.text : "files";
    case Completion::DIRECTORIES: return "dirs";
    case Completion::FIELDS: return std::string("fields ") + (completion.text != nullptr ? completion.text : "");
    case Completion::WORDS: return std::string("words ") + (completion.text != nullptr ? completion.text : "");
  }
  return "free";
}

// A word in single quotes, as bash reads it back.
std::string quoted(const std::string& text) {
  // Bash has no escapes inside single quotes, so a quote in the text closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'. Everything else, blanks and dollar
  // signs included, passes through unchanged.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A name bash takes for a function: letters, digits and underscores.
std::string function_name(const std::string& command) {
  std::string name = "_nqx_complete_";
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold. A command a-b gives _nqx_complete_a_b, and so would a.b; the prefix keeps the name apart
  // from the shared _nqx_complete.
  for (char c : command) name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  return name;
}

}  // namespace

// Builds the specification in table order, with the three general queries after the table's own
// options. The DOS style and the repeat flag are not set here, so they keep the defaults of
// CompletionSpec.
CompletionSpec converter_completion(const OptionTable& table, std::vector<std::string> commands) {
  CompletionSpec spec;
  spec.commands = std::move(commands);
  for (const OptionEntry& option : table.options) {
    // An option without a summary is left out of the completion.
    if (option.summary == nullptr) continue;
    // The word holds no marker: for an option that takes an argument the shell code adds the ":"
    // itself, so /P is offered as /P:. That code also upper-cases the typed letter before it
    // compares, so only an upper-case letter in the table is recognised on the command line.
    spec.options.push_back({std::string("/") + option.letter, option.marker != '\0', option.completion});
  }
  for (const char* query : {"--help", "--version", "--"}) spec.options.push_back({query, false, {}});
  for (const NameEntry& name : table.names) spec.names.push_back(name.completion);
  return spec;
}

// Needs at least one command, one option and one name: front() requires an element, and substr(1)
// throws on an empty string. The queries added by converter_completion already provide the
// options.
std::string bash_completion_script(const CompletionSpec& spec) {
  const std::string& command = spec.commands.front();
  std::string script = "# bash completion for " + command + ", made from its option table by the build.\n";
  script += kSharedFunctions;
  std::string options, arguments, names;
  // Both lists grow together, one element per option, since the shell code uses the index found in
  // options to look up arguments. Quoting keeps a kind with blanks, such as 'fields 0 1,0 1', a
  // single array element.
  for (const CompletionSpec::Option& option : spec.options) {
    options += " " + quoted(option.word);
    arguments += " " + quoted(option.takes_argument ? kind_text(option.argument) : "none");
  }
  for (const Completion& name : spec.names) names += " " + quoted(kind_text(name));
  script += "\n" + function_name(command) + "() {\n";
  script += std::string("  local style=") + (spec.dos_style ? "dos" : "gnu") + "\n";
  // Each list was built with a blank before every element; substr(1) drops the first one.
  script += "  local -a options=(" + options.substr(1) + ")\n";
  script += "  local -a arguments=(" + arguments.substr(1) + ")\n";
  script += "  local -a names=(" + names.substr(1) + ")\n";
  script += std::string("  local repeat=") + (spec.last_name_repeats ? "1" : "0") + "\n";
  script += "  _nqx_complete\n}\n";
  // One function, named after the first command, serves all the commands.
  script += "complete -F " + function_name(command);
  for (const std::string& name : spec.commands) script += " " + name;
  return script + "\n";
}

// Returns 0 on success and 1 after reporting the failure, values fit for an exit status. An
// existing file is emptied as soon as it is opened.
int write_completion_script(const CompletionSpec& spec, const char* path) {
  FILE* out = std::fopen(path, "w");
  const std::string script = bash_completion_script(spec);
  const bool written = out != nullptr && std::fputs(script.c_str(), out) >= 0;
  // The close comes before the test of written, so the file is closed even after a failed write.
  // Its result counts too, because buffered text may reach the disk only then.
  if (out == nullptr || std::fclose(out) != 0 || !written) {
    std::perror(path);
    return 1;
  }
  return 0;
}

}  // namespace frame
