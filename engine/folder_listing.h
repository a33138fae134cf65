#pragma once
// A folder played as the script: the pictures in it and its sub-folders, in
// the order a person numbering files expects.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cue.h"
#include "engine/script_reader.h"

namespace vimbra {

// Whether `a` comes before `b` in natural order: runs of digits compare as
// numbers (`2.jpg` before `10.jpg`), letters without regard to ASCII case,
// a path folder by folder; names equal that way fall back to their bytes,
// so no two names are ever equal.
bool natural_less(std::string_view a, std::string_view b);

// Whether a file of this name is played from a folder: its ending is a
// picture's (jpg, jpeg, jpe, bmp, gif, png) in any case.
bool is_folder_picture(std::string_view name);

// The pictures under `folder`, as paths inside it (`trip/2.jpg`), in
// natural order. Only regular files (or links to them); links to folders
// are not followed, so a link back up never lists a picture twice, and a
// sub-folder that cannot be read is passed over. A name with a line end
// cannot be a script line and is passed over too. Fails as opening a
// script would when `folder` itself cannot be read.
std::vector<std::string> list_folder_pictures(const std::string& folder);

// An open descriptor of a script in memory holding `names`, one a line,
// positioned at its start; the caller owns it.
int folder_script(const std::vector<std::string>& names);

// A script as the show opens it: a file, or a folder's pictures listed anew,
// one a line.
struct OpenedScript {
    std::unique_ptr<ScriptReader> reader;
    // Where relative names are looked for beside the working folder
    // (script_folder_of()); for a folder, the folder itself, absolute.
    std::string folder;
    bool is_folder = false;  // its lines are paths inside `folder`, nothing else
};
// Opens `path`; fails as ScriptReader and list_folder_pictures() do.
OpenedScript open_show_script(const std::string& path);

// The cue of a line read from a script opened so: a folder's line is a
// picture's path inside it, held `hold` seconds; a script's line is parsed,
// and gets `hold` when it names no hold time. A `hold` of 0 stands for the
// default of 5 s. Fails as parse_line() does.
Cue show_cue(std::string_view line, bool folder_line, int hold = 0);

}  // namespace vimbra
