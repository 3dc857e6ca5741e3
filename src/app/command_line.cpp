// The long options and the usage text; see command_line.hpp.
#include "app/command_line.hpp"

#include <cstdio>
#include <string>

#include "session/output.hpp"

#ifndef DORN_VERSION
#error "DORN_VERSION comes from the build: project(... VERSION ...) in CMakeLists.txt"
#endif

namespace {

// Returning option_finished makes positional_arguments flush stdout and exit with exit_ok, before
// the console is started or a file is opened.
OptionOutcome show_help(std::string_view) {
    print_usage(stdout);
    return option_finished;
}

OptionOutcome show_version(std::string_view) {
    std::printf("dorn %s\n", DORN_VERSION);
    return option_finished;
}

// --format=FORM: the form of query results for the whole run, as the
// FORMAT statement chooses it.  An unknown form is said on standard error.
OptionOutcome set_result_format(std::string_view value) {
    ResultFormat format = ResultFormat::table;
    if (!result_format_from_name(value, &format)) {
        std::fputs("dorn: --format takes table, csv, json or markdown", stderr);
        // An empty value, as in "--format=", has nothing to quote, so the message ends after the
        // list of forms. The length goes along because a string_view need not end in a NUL byte.
        if (!value.empty())
            std::fprintf(stderr, ", not '%.*s'", static_cast<int>(value.size()), value.data());
        std::fputc('\n', stderr);
        return option_refused;
    }
    // This writes to the active session's record, so a session must be activated before the
    // options are read. When the option is given twice, the later form stays.
    output_state().result_format = format;
    return option_go_on;
}

// The long options, in the order --help lists them.
constexpr LongOption long_options[] = {
    {"format", "FORM", "write query results as table, csv, json or markdown", &set_result_format},
    {"help", "", "show this help and exit", &show_help},
    {"version", "", "show the version and exit", &show_version},
};

// A name must match whole and in the same letter case: "--Help" and "--form" are both unknown.
const LongOption* find_option(std::string_view name) {
    for (const LongOption& o : long_options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

OptionOutcome refuse(const std::string& why) {
    std::fprintf(stderr, "dorn: %s\nTry 'dorn --help' for more information.\n", why.c_str());
    return option_refused;
}

// Carries out one argument "--name" or "--name=value"; an option that
// takes a value may have it in the next argument instead ("--name value"),
// which *used then counts.
OptionOutcome apply_option(std::string_view arg, const char* next, int* used) {
    // The caller has checked for the leading "--", so there are two characters to drop. A bare
    // "--" leaves an empty name, which no row has, and is refused as unknown.
    std::string_view body = arg.substr(2);
    // The first '=' splits the argument: "format=csv" gives equals 6, name "format" and value
    // "csv". Without one, equals is npos and the name is the whole body.
    const size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const LongOption* option = find_option(name);
    if (option == nullptr) return refuse("unknown option '" + std::string(arg) + "'");
    const std::string shown = "--" + std::string(name);
    if (option->value_name.empty()) {
        if (equals != std::string_view::npos)
            return refuse("option '" + shown + "' takes no value");
        return option->apply({});
    }
    // The next argument is taken whatever it looks like: "--format --help" passes "--help" on as
    // the form and shows no help.
    if (equals == std::string_view::npos && next != nullptr) {
        ++*used;
        return option->apply(next);
    }
    if (equals == std::string_view::npos) {
        return refuse("option '" + shown + "' needs a value: " + shown + "=" +
                      std::string(option->value_name));
    }
    // For "--format=" the start is 7, the length of the body, which substr accepts and answers
    // with an empty value.
    return option->apply(body.substr(equals + 1));
}

}  // namespace

// Options take effect from left to right, so one applied before a refused one has already done its
// work. For "dorn --format csv ~ run.sql" used becomes 2, i moves from 1 to 3, and *positional
// ends as dorn, ~, run.sql.
OptionOutcome read_long_options(int argc, char** argv, std::vector<char*>* positional) {
    positional->clear();
    // The first slot is filled even when argc is 0, so that the positional arguments keep their
    // usual indexes from 1 up.
    positional->push_back(argc > 0 ? argv[0] : nullptr);
    int i = 1;
    while (i < argc && std::string_view(argv[i]).substr(0, 2) == "--") {
        int used = 1;
        const OptionOutcome outcome =
            apply_option(argv[i], i + 1 < argc ? argv[i + 1] : nullptr, &used);
        if (outcome != option_go_on) return outcome;
        i += used;
    }
    for (; i < argc; ++i) positional->push_back(argv[i]);
    return option_go_on;
}

void print_usage(std::FILE* out) {
    std::fputs(
        "Usage: dorn [OPTION...] [~] [COMMANDS [MESSAGES [ERRORS [RESULTS [QUIET]]]]]\n"
        "\n"
        "Runs SQL statements over dBASE III files (.dbf tables, .ndx indexes) in the\n"
        "working directory.  Without COMMANDS the statements are typed at the DORN>\n"
        "prompt, where HELP; lists them.\n"
        "\n"
        "  ~         the first argument: starting with ~ it hides the banner; any\n"
        "            other word shows it\n"
        "  COMMANDS  run the statements of this file (batch mode); the first failing\n"
        "            statement ends the run\n"
        "  MESSAGES  file for the statements' messages (row counts, confirmations)\n"
        "  ERRORS    file for the report of the failing statement\n"
        "  RESULTS   file for query results (the latest result)\n"
        "  QUIET     1: write nothing meant for a person watching\n"
        "\n"
        "Options:\n",
        out);
    // The left part is padded to 18 columns: "--format=FORM" has 13 characters and gets five
    // blanks. A longer one is not cut but pushes its help text to the right.
    for (const LongOption& o : long_options) {
        std::string left = "--" + std::string(o.name);
        if (!o.value_name.empty()) left += "=" + std::string(o.value_name);
        std::fprintf(out, "  %-18s%.*s\n", left.c_str(), static_cast<int>(o.help.size()),
                     o.help.data());
    }
    std::fputs(
        "\n"
        "Exit status: 0 when the run ends with EXIT or at the end of its input; 1 when\n"
        "a batch run ends on a failing statement; 2 when an option is wrong or a file\n"
        "named on the command line cannot be opened (then no statement has run).\n",
        out);
}
