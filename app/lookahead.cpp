#include "app/lookahead.h"

#include <sys/stat.h>

#include <memory>

#include "engine/cue.h"
#include "engine/failure.h"
#include "engine/script_reader.h"

namespace vimbra {
namespace {

// No file name that can be opened is longer; a longer line ends the lookahead
// rather than being held a second time.
constexpr std::size_t max_lookahead_line = std::size_t(64) * 1024;

}  // namespace

std::optional<PicturePrefetch::NextPicture> picture_lines(const std::string& script_path, std::uint64_t from) {
    struct stat info {};
    if (::stat(script_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::shared_ptr<ScriptReader> script;
    try {
        script = std::make_shared<ScriptReader>(script_path);
        if (from != 0) script->seek({from, 1});  // the lookahead counts no lines
    } catch (...) {  // the show meets the same failure at its own step
        return std::nullopt;
    }
    return [script](const std::atomic<bool>& stop) -> std::optional<std::string> {
        try {
            while (!stop) {
                Cue cue = parse_line(script->next_line(max_lookahead_line));
                if (cue.kind == Kind::picture) return cue.file_name;
            }
        } catch (...) {  // likewise
        }
        return std::nullopt;
    };
}

}  // namespace vimbra
