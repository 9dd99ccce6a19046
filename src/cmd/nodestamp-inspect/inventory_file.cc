/*
 * Opens the inventory operand and reads it through Inventory::Read, sending progress and an
 * indexing note to err. After a successful read it writes each skipped line as SOURCE:LINE:
 * message; SaySkipped writes the closing count.
 */
#include "cmd/nodestamp-inspect/inventory_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "cmd/nodestamp-inspect/output.h"
#include "fleet/inventory.h"

namespace nodestamp::inspectcmd {

Result<Inventory> LoadInventory(std::string_view path, bool skip_invalid, std::FILE* in,
                                std::FILE* err) {
  const bool standard = path == "-";
  const std::string name = standard ? "standard input" : std::string(path);
  // Standard input belongs to the caller and is never closed here; only a file opened here is
  // closed.
  std::FILE* file = standard ? in : std::fopen(name.c_str(), "rb");
  if (file == nullptr) return Fail("cannot open " + name + ": " + std::strerror(errno));
  Progress progress(err, "reading " + name);
  InventoryOptions options;
  options.SkipInvalid = skip_invalid;
  options.Progress = [&](std::size_t lines, std::size_t bytes) { progress.Show(lines, bytes); };
  options.Indexing = [&] { progress.Say("indexing " + name); };
  auto inventory = Inventory::Read(file, name, options);
  if (!standard) std::fclose(file);
  // Progress is finished before the skipped lines are written, and those are written only when the
  // read succeeded.
  progress.Done();
  if (inventory) {
    for (const LineProblem& problem : inventory->Skipped()) {
      Say(err, name + ":" + std::to_string(problem.Line) + ": " + problem.Message);
    }
  }
  return inventory;
}

void SaySkipped(std::FILE* err, std::size_t skipped) {
  if (skipped > 0) {
    Say(err,
        "skipped " + std::to_string(skipped) + (skipped == 1 ? " invalid line" : " invalid lines"));
  }
}

}  // namespace nodestamp::inspectcmd
