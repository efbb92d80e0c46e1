#include "cli/completions.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include <CLI/CLI.hpp>

namespace tollivan::cli {

const char* const imageExtensions[5] = {"cue", "bin", "iso", "chd", "ecm"};

namespace {

using Kind = CompletionValue::Kind;

// Every word the scripts hold is one of these characters, so no shell ever
// reads one as anything but a word.
bool plainWord(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '+';
    });
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        if (plainWord(part)) parts.push_back(part);
    return parts;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The value of an option or an argument, from its name and type name as
// --help shows them ("TEXT:{plain,tsv,json}", "2352|2336|2048", "FILE").
CompletionValue valueOf(const std::string& name, const std::string& typeName) {
    CompletionValue value;
    const std::size_t open = typeName.find('{');
    const std::size_t close = typeName.find('}', open == std::string::npos ? 0 : open);
    const std::string type = typeName.substr(0, typeName.find(':'));
    if (open != std::string::npos && close != std::string::npos) {
        value.words = split(typeName.substr(open + 1, close - open - 1), ',');
    } else if (type.find('|') != std::string::npos) {
        value.words = split(type, '|');
    }
    if (!value.words.empty()) {
        value.kind = Kind::words;
        return value;
    }
    for (const std::string& word : {name, type}) {
        if (word == "IMAGE" || word == "IN" || word == "ORIGINAL" || word == "PATCHED") value.kind = Kind::image;
        else if (word == "DIR") value.kind = Kind::dir;
        else if (endsWith(word, "FILE") || word == "DUMP" || word == "PATCH" ||
                 (word.find('.') != std::string::npos && !word.empty() && std::isupper(static_cast<unsigned char>(word[0]))))
            value.kind = Kind::file;
        if (value.kind != Kind::none) break;
    }
    return value;
}

void addCommand(const CLI::App& app, const std::string& path, std::vector<CompletionOption> inherited,
                std::vector<CompletionCommand>& table) {
    CompletionCommand command;
    command.path = path;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional() && !option->nonpositional()) {
            command.arguments.push_back(valueOf(option->get_name(true), option->get_type_name()));
            command.lastArgumentRepeats = option->get_items_expected_max() > 1;
            continue;
        }
        CompletionOption entry;
        for (const std::string& name : option->get_lnames())
            if (plainWord(name)) entry.names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            if (plainWord(name)) entry.names.push_back("-" + name);
        if (entry.names.empty()) continue;
        entry.takesValue = option->get_items_expected_max() > 0;
        if (entry.takesValue) entry.value = valueOf("", option->get_type_name());
        inherited.push_back(entry);
    }
    command.options = inherited;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* candidate) {
             return !candidate->get_group().empty() && plainWord(candidate->get_name());
         }))
        command.subcommands.push_back(sub->get_name());
    table.push_back(command);
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* candidate) {
             return !candidate->get_group().empty() && plainWord(candidate->get_name());
         }))
        addCommand(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), inherited, table);
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// How a value is completed, as the scripts' helpers read it: "words a b c",
// "file", "image", "dir" or "none".
std::string valueWord(const CompletionValue& value) {
    switch (value.kind) {
    case Kind::words: return "words " + joined(value.words);
    case Kind::file: return "file";
    case Kind::image: return "image";
    case Kind::dir: return "dir";
    case Kind::none: break;
    }
    return "none";
}

std::vector<std::string> optionNames(const CompletionCommand& command) {
    std::vector<std::string> names;
    for (const CompletionOption& option : command.options)
        for (const std::string& name : option.names)
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return names;
}

// The rows of the four tables every script asks: the commands under a path,
// its options, what an option's value is and what its Nth argument is.
struct Rows {
    std::vector<std::pair<std::string, std::string>> subcommands, options, values, arguments;
};

Rows rowsOf(const std::vector<CompletionCommand>& table) {
    Rows rows;
    for (const CompletionCommand& command : table) {
        if (!command.subcommands.empty()) rows.subcommands.emplace_back(command.path, joined(command.subcommands));
        rows.options.emplace_back(command.path, joined(optionNames(command)));
        for (const CompletionOption& option : command.options)
            if (option.takesValue)
                for (const std::string& name : option.names)
                    rows.values.emplace_back(command.path + "|" + name, valueWord(option.value));
        for (std::size_t i = 0; i < command.arguments.size(); ++i)
            rows.arguments.emplace_back(command.path + "|" + std::to_string(i + 1), valueWord(command.arguments[i]));
        if (command.lastArgumentRepeats && !command.arguments.empty())
            rows.arguments.emplace_back(command.path + "|*", valueWord(command.arguments.back()));
    }
    return rows;
}

std::string imagePattern(const char* separator, bool upper, const char* prefix = "") {
    std::string text;
    for (const char* extension : imageExtensions) {
        std::string word = extension;
        if (upper) std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
        text += (text.empty() ? "" : separator) + (prefix + word);
    }
    return text;
}

const char* const header =
    "# Completions of tollivan-cli, written from its own command tables by\n"
    "# `tollivan-cli completions %s`: they name exactly what --help names.\n";

std::string headerFor(const std::string& shell) {
    std::string text = header;
    text.replace(text.find("%s"), 2, shell);
    return text;
}

// A sh-family case statement: each row's key (quoted, `*` left as a
// pattern) sets REPLY (bash) or reply (zsh) to its words.
void caseStatement(std::ostream& out, const char* function, const std::vector<std::pair<std::string, std::string>>& rows,
                   bool zsh, bool keyIsPath) {
    out << function << "() {\n    case \"" << (keyIsPath ? "$1" : "$1|$2") << "\" in\n";
    for (const auto& [key, words] : rows) {
        std::string pattern = "'" + key + "'";
        if (endsWith(key, "|*")) pattern = "'" + key.substr(0, key.size() - 1) + "'*";
        if (zsh)
            out << "        " << pattern << ") reply=(" << words << ") ;;\n";
        else
            out << "        " << pattern << ") REPLY='" << words << "' ;;\n";
    }
    out << (zsh ? "        *) reply=() ;;\n" : "        *) REPLY='' ;;\n") << "    esac\n}\n";
}

// The walk over the words before the cursor, the same in bash and zsh: it
// finds the command they name, the option whose value is being typed and
// how many arguments came before.
const char* const walkBody =
    "        if [[ -n $pending ]]; then\n"
    "            [[ $word == = ]] && continue\n"
    "            pending=''\n"
    "            continue\n"
    "        fi\n"
    "        case \"$word\" in\n"
    "            --*=*) continue ;;\n"
    "            -?*)\n"
    "                _tollivan_cli_value \"$cmd\" \"$word\"\n"
    "                [[ -n ${REPLY}${reply} ]] && pending=$word\n"
    "                continue ;;\n"
    "        esac\n"
    "        _tollivan_cli_subcommands \"$cmd\"\n"
    "        if (( arguments == 0 )) && [[ \" ${REPLY}${reply} \" == *\" $word \"* ]]; then\n"
    "            cmd=${cmd:+$cmd }$word\n"
    "        else\n"
    "            arguments=$((arguments + 1))\n"
    "        fi\n";

}  // namespace

std::vector<CompletionCommand> completionTable(const CLI::App& program) {
    std::vector<CompletionCommand> table;
    addCommand(program, "", {}, table);
    return table;
}

std::string bashCompletion(const std::vector<CompletionCommand>& table) {
    const Rows rows = rowsOf(table);
    std::ostringstream out;
    out << headerFor("bash") << "\n";
    caseStatement(out, "_tollivan_cli_subcommands", rows.subcommands, false, true);
    caseStatement(out, "_tollivan_cli_options", rows.options, false, true);
    caseStatement(out, "_tollivan_cli_value", rows.values, false, false);
    caseStatement(out, "_tollivan_cli_argument", rows.arguments, false, false);
    out << "_tollivan_cli_fill() {\n"
           "    local kind=$1 cur=$2 IFS=$'\\n' name\n"
           "    case \"$kind\" in\n"
           "        words\\ *) IFS=$' \\t\\n'; COMPREPLY=($(compgen -W \"${kind#words }\" -- \"$cur\")) ;;\n"
           "        file) COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
           "        dir) COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
           "        image)\n"
           "            COMPREPLY=($(compgen -d -- \"$cur\"))\n"
           "            for name in $(compgen -f -- \"$cur\"); do\n"
           "                case \"$name\" in\n"
           "                    " << imagePattern("|", false, "*.") << "|" << imagePattern("|", true, "*.")
        << ") COMPREPLY+=(\"$name\") ;;\n"
           "                esac\n"
           "            done\n"
           "            compopt -o filenames 2>/dev/null ;;\n"
           "    esac\n"
           "}\n\n"
           "_tollivan_cli() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} cmd='' pending='' word i arguments=0 REPLY reply\n"
           "    COMPREPLY=()\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
        << walkBody
        << "    done\n"
           "    [[ $cur == = ]] && cur=''\n"
           "    if [[ -n $pending ]]; then\n"
           "        _tollivan_cli_value \"$cmd\" \"$pending\"\n"
           "        _tollivan_cli_fill \"$REPLY\" \"$cur\"\n"
           "    elif [[ $cur == -* ]]; then\n"
           "        _tollivan_cli_options \"$cmd\"\n"
           "        COMPREPLY=($(compgen -W \"$REPLY\" -- \"$cur\"))\n"
           "    else\n"
           "        _tollivan_cli_subcommands \"$cmd\"\n"
           "        if [[ -n $REPLY ]] && (( arguments == 0 )); then\n"
           "            COMPREPLY=($(compgen -W \"$REPLY\" -- \"$cur\"))\n"
           "        else\n"
           "            _tollivan_cli_argument \"$cmd\" $((arguments + 1))\n"
           "            _tollivan_cli_fill \"$REPLY\" \"$cur\"\n"
           "        fi\n"
           "    fi\n"
           "    return 0\n"
           "}\n"
           "complete -F _tollivan_cli tollivan-cli\n";
    return out.str();
}

std::string zshCompletion(const std::vector<CompletionCommand>& table) {
    const Rows rows = rowsOf(table);
    std::ostringstream out;
    out << "#compdef tollivan-cli\n" << headerFor("zsh") << "\n";
    caseStatement(out, "_tollivan_cli_subcommands", rows.subcommands, true, true);
    caseStatement(out, "_tollivan_cli_options", rows.options, true, true);
    caseStatement(out, "_tollivan_cli_value", rows.values, true, false);
    caseStatement(out, "_tollivan_cli_argument", rows.arguments, true, false);
    out << "_tollivan_cli_fill() {\n"
           "    case $1 in\n"
           "        words) shift; compadd -- \"$@\" ;;\n"
           "        file) _files ;;\n"
           "        dir) _files -/ ;;\n"
           "        image) _files -g '*.("
        << imagePattern("|", false) << "|" << imagePattern("|", true)
        << ")' ;;\n"
           "    esac\n"
           "}\n\n"
           "_tollivan-cli() {\n"
           "    local cur=${words[CURRENT]} cmd='' pending='' word i arguments=0 REPLY=''\n"
           "    local -a reply\n"
           "    for (( i = 2; i < CURRENT; i++ )); do\n"
           "        word=${words[i]}\n"
        << walkBody
        << "    done\n"
           "    if [[ -n $pending ]]; then\n"
           "        _tollivan_cli_value \"$cmd\" \"$pending\"\n"
           "        _tollivan_cli_fill $reply\n"
           "    elif [[ $cur == -* ]]; then\n"
           "        _tollivan_cli_options \"$cmd\"\n"
           "        compadd -- $reply\n"
           "    else\n"
           "        _tollivan_cli_subcommands \"$cmd\"\n"
           "        if (( ${#reply} )) && (( arguments == 0 )); then\n"
           "            compadd -- $reply\n"
           "        else\n"
           "            _tollivan_cli_argument \"$cmd\" $((arguments + 1))\n"
           "            _tollivan_cli_fill $reply\n"
           "        fi\n"
           "    fi\n"
           "}\n\n"
           "# Loaded by compinit from the completions folder, or sourced (then only defined).\n"
           "if [[ $funcstack[1] == _tollivan-cli ]]; then\n"
           "    _tollivan-cli \"$@\"\n"
           "else\n"
           "    compdef _tollivan-cli tollivan-cli\n"
           "fi\n";
    return out.str();
}

std::string fishCompletion(const std::vector<CompletionCommand>& table) {
    const Rows rows = rowsOf(table);
    std::ostringstream out;
    out << headerFor("fish") << "\n";
    auto switchStatement = [&out](const char* function, const std::vector<std::pair<std::string, std::string>>& list,
                                  bool keyIsPath) {
        out << "function " << function << "\n    switch " << (keyIsPath ? "\"$argv[1]\"" : "\"$argv[1]|$argv[2]\"")
            << "\n";
        for (const auto& [key, words] : list) {
            // fish's case takes a wildcard only quoted: 'image locate|*'.
            const std::string pattern = "'" + key + "'";
            out << "        case " << pattern << "\n            string split ' ' -- '" << words << "'\n";
        }
        out << "    end\nend\n";
    };
    switchStatement("__tollivan_cli_subcommands", rows.subcommands, true);
    switchStatement("__tollivan_cli_options", rows.options, true);
    switchStatement("__tollivan_cli_value", rows.values, false);
    switchStatement("__tollivan_cli_argument", rows.arguments, false);
    out << "function __tollivan_cli_fill\n"
           "    set -l cur $argv[1]\n"
           "    switch \"$argv[2]\"\n"
           "        case words\n"
           "            printf '%s\\n' $argv[3..-1]\n"
           "        case file\n"
           "            __fish_complete_path $cur\n"
           "        case dir\n"
           "            __fish_complete_directories $cur ''\n"
           "        case image\n"
           "            for name in (__fish_complete_path $cur)\n"
           "                string match -qri -- '(/|\\.("
        << imagePattern("|", false)
        << "))(\\t.*)?$' $name; and echo $name\n"
           "            end\n"
           "    end\n"
           "end\n\n"
           "function __tollivan_cli_complete\n"
           "    set -l tokens (commandline -opc)\n"
           "    set -l cur (commandline -ct)\n"
           "    set -l cmd ''\n"
           "    set -l pending ''\n"
           "    set -l arguments 0\n"
           "    for word in $tokens[2..-1]\n"
           "        if test -n \"$pending\"\n"
           "            set pending ''\n"
           "            continue\n"
           "        end\n"
           "        switch $word\n"
           "            case '--*=*'\n"
           "                continue\n"
           "            case '-'\n"
           "                set arguments (math $arguments + 1)\n"
           "                continue\n"
           "            case '-*'\n"
           "                test -n \"$(__tollivan_cli_value \"$cmd\" $word)\"; and set pending $word\n"
           "                continue\n"
           "        end\n"
           "        if test $arguments -eq 0; and contains -- $word (__tollivan_cli_subcommands \"$cmd\")\n"
           "            set cmd (string trim -- \"$cmd $word\")\n"
           "        else\n"
           "            set arguments (math $arguments + 1)\n"
           "        end\n"
           "    end\n"
           "    if test -n \"$pending\"\n"
           "        __tollivan_cli_fill \"$cur\" (__tollivan_cli_value \"$cmd\" $pending)\n"
           "    else if string match -q -- '-*' $cur\n"
           "        __tollivan_cli_options \"$cmd\"\n"
           "    else if test $arguments -eq 0; and test (count (__tollivan_cli_subcommands \"$cmd\")) -gt 0\n"
           "        __tollivan_cli_subcommands \"$cmd\"\n"
           "    else\n"
           "        __tollivan_cli_fill \"$cur\" (__tollivan_cli_argument \"$cmd\" (math $arguments + 1))\n"
           "    end\n"
           "end\n\n"
           "complete -c tollivan-cli -f -a '(__tollivan_cli_complete)'\n";
    return out.str();
}

}  // namespace tollivan::cli
