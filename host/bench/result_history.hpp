#pragma once

#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// The runs raymeter keeps: one result file per finished `bench` run (command line or window) in
// $XDG_DATA_HOME/raymeter/results/ (by default ~/.local/share/raymeter/results/), named by its
// id. An id starts with the UTC date and time the run was kept ("20261217-103531-4f2a"), so ids
// sort by age. A run is also named by its place: "last" is the newest, "last~1" the one before.
class ResultHistory {
  public:
    // The folder of the history from the environment: $XDG_DATA_HOME when it is an absolute
    // path, else $HOME/.local/share, then raymeter/results. Throws Failure (status 2) when
    // neither names an absolute folder.
    static std::string defaultDirectory();

    explicit ResultHistory(std::string directory) : directory_(std::move(directory)) {}
    // The history in the default folder.
    static ResultHistory standard() { return ResultHistory(defaultDirectory()); }

    const std::string& directory() const { return directory_; }

    // Writes the result file's text under a new id (whole or not at all, as OutputFile writes)
    // and returns the id. Creates the folder when it is missing. Throws Failure.
    std::string keep(const std::string& text) const;

    struct Entry {
        std::string id;
        std::string path;
    };
    // The kept files, newest first. A missing folder is an empty history.
    std::vector<Entry> entries() const;

    // The file a name means: an id, "last" or "last~N"; nullopt when the name is none of
    // these or names no kept run.
    std::optional<std::string> find(const std::string& name) const;

    // Deletes the run the name means. Throws Failure (status 2) when there is none.
    std::string remove(const std::string& name) const;

    // Whether `name` has the form of a history name ("last", "last~N" or an id's characters:
    // letters, digits, '-', '_' and '.', not starting with '.' or '-').
    static bool isName(const std::string& name);

    // The result file a command argument names: an existing file as it is, else a history
    // name that names a kept run. Throws Failure (status 2) when it is neither.
    static std::string resolve(const std::string& argument);

  private:
    std::string directory_;
};

} // namespace raymeter
