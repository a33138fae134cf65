#include "app/lookahead.h"

#include <sys/stat.h>

#include <memory>

#include "engine/cue.h"
#include "engine/failure.h"
#include "engine/folder_listing.h"
#include "engine/open_file.h"
#include "engine/script_reader.h"

namespace vimbra {
namespace {

// No file name that can be opened is longer; a longer line ends the lookahead
// rather than being held a second time.
constexpr std::size_t max_lookahead_line = std::size_t(64) * 1024;

}  // namespace

std::optional<PicturePrefetch::NextPicture> picture_lines(const std::string& script_path, std::uint64_t from,
                                                          bool skip_first, bool loop) {
    struct stat info {};
    if (::stat(script_path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        return std::nullopt;
    }
    std::shared_ptr<ScriptReader> script;
    std::string folder;
    bool is_folder = false;
    try {
        OpenedScript opened = open_show_script(script_path);
        script = std::move(opened.reader);
        folder = std::move(opened.folder);
        is_folder = opened.is_folder;
        if (from != 0) script->seek({from, 1});  // the lookahead counts no lines
    } catch (...) {  // the show meets the same failure at its own step
        return std::nullopt;
    }
    // Read from the middle, the round's first lines may hold its pictures.
    bool named_one = from != 0;
    // The names as the show will open them.
    return [script, script_path, loop, named_one, skip = skip_first, folder,
            is_folder](const std::atomic<bool>& stop) mutable -> std::optional<std::string> {
        try {
            while (!stop) {
                Cue cue;
                try {
                    std::string_view line = script->next_line(max_lookahead_line);
                    cue = show_cue(line, is_folder);
                } catch (const Failure& failure) {
                    if (!loop || !named_one || !failure.is(FailureNumber::input_past_end)) throw;
                    // A folder is listed again, as the show will.
                    script = open_show_script(script_path).reader;
                    named_one = false;
                    continue;
                }
                if (cue.kind != Kind::picture) continue;
                named_one = true;
                if (!skip) return is_folder ? folder + "/" + cue.file_name : media_path(cue.file_name, folder);
                skip = false;
            }
        } catch (...) {  // likewise
        }
        return std::nullopt;
    };
}

}  // namespace vimbra
