/*
 * Parses the command line, then either writes the placeholder files or turns group sources into
 * script files and databases. Each source goes through LoadGroupSource, BuildGroupScript and
 * CheckDevicesInstall, and the results gather as OutputFile entries in memory; the disk is not
 * written until WriteAll at the end. The stages share one Diagnostics, so a single run can report
 * errors from several sources, and an error from any stage stops the run before WriteAll.
 */
#include "tools/assembler_cli.h"

#include <map>
#include <memory>

#include "tools/device_check.h"
#include "tools/placeholder_blobs.h"
#include "tools/script_parser.h"
#include "tools/script_writer.h"

namespace zx::tools {

namespace {

constexpr const char* kUsage =
    "usage: zxasm [--out-dir DIR] [--database NAME]... [--check] SOURCE...\n"
    "       zxasm --placeholders DIR [--check]\n"
    "       zxasm --help\n";

constexpr const char* kHelp =
    "Assembles device-script sources into group script files and the device database.\n"
    "\n"
    "  SOURCE            a group source (tools/README.md); written as DIR/<stem>.rez, the\n"
    "                    stem of its group code\n"
    "  --out-dir DIR     the folder the files are written to (default: the current one)\n"
    "  --database NAME   also write DIR/NAME, the device database listing every device of\n"
    "                    the sources (a file name without a folder; never a group script's)\n"
    "  --check           assemble and check everything, write nothing\n"
    "  --placeholders DIR  write the placeholder binary files into DIR\n"
    "  --help            this text\n"
    "\n"
    "Errors are printed as file:line: message; when there is any, nothing is written.\n";

// An empty folder leaves the name alone, so the file lands in the current folder and not at
// "/name". Both "out" and "out/" give "out/name".
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A name for a file in the output folder: no folders, nothing hidden.
bool IsPlainName(const std::string& name) {
  // The test for a leading dot also turns away "." and "..", which hold no slash but name folders.
  return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

int WriteAll(const std::vector<OutputFile>& files, std::ostream& err) {
  std::string error;
  if (WriteFilesAtomically(files, &error)) return 0;
  err << "zxasm: " << error << "\n";
  return 1;
}

// Returns the exit code 2 itself, so that a caller can report the problem and leave in one
// statement.
int Usage(std::ostream& err, const std::string& problem = {}) {
  if (!problem.empty()) err << "zxasm: " << problem << "\n";
  err << kUsage;
  return 2;
}

}  // namespace

// The arguments are parsed to the end before any source is read, so a bad command line returns 2
// without any assembling.
int RunAssembler(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string outDir;
  std::string placeholders;
  std::vector<std::string> databases;
  std::vector<std::string> sources;
  bool check = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves the loop's own index past the option's value, so that the value is not parsed again as
    // a source or an option. When the option is the last argument, it returns false and leaves the
    // target unchanged.
    const auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string v;
    // Arguments are taken from left to right: help wins over whatever follows it, but a bad option
    // before it is reported first.
    if (a == "--help" || a == "-h") {
      out << kUsage << "\n" << kHelp;
      return 0;
    }
    if (a == "--out-dir") {
      if (!value(outDir)) return Usage(err, "--out-dir takes a folder");
    } else if (a == "--database") {
      if (!value(v) || !IsPlainName(v))
        return Usage(err, "--database takes a file name without a folder");
      if (IsGroupScriptName(v))
        return Usage(err, "--database " + v + " is the name of a group script file");
      databases.push_back(v);
    } else if (a == "--placeholders") {
      if (!value(placeholders)) return Usage(err, "--placeholders takes a folder");
    } else if (a == "--check") {
      check = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage(err, "unknown option " + a);
    } else {
      sources.push_back(a);
    }
  }

  if (!placeholders.empty()) {
    if (!sources.empty() || !databases.empty())
      return Usage(err, "--placeholders takes no sources");
    std::vector<OutputFile> files;
    for (PlaceholderFile& f : AllPlaceholders())
      files.push_back({Join(placeholders, f.name), std::move(f.bytes)});
    // With --check the files have been built in memory by now; only the writing is left out.
    return check ? 0 : WriteAll(files, err);
  }
  if (sources.empty()) return Usage(err, "no sources");

  Diagnostics diagnostics;
  std::vector<std::unique_ptr<GroupScript>> groups;
  std::map<int, std::string> codes;
  for (const std::string& source : sources) {
    auto group = std::make_unique<GroupScript>();
    LoadGroupSource(source, *group, diagnostics);
    // Only a group with its line set takes part in the search for duplicates, and the error needs
    // that line to point at.
    if (group->line != 0) {
      // emplace keeps the first entry, so on a duplicate the iterator gives the source that had
      // the code first. If a, b and c all hold group 5, the errors are reported against b and c,
      // and both name a.
      const auto [it, fresh] = codes.emplace(group->groupCode, source);
      if (!fresh) {
        diagnostics.Error(
            source, group->line,
            "group " + std::to_string(group->groupCode) + " is also assembled from " + it->second);
      }
    }
    groups.push_back(std::move(group));
  }

  std::vector<OutputFile> files;
  if (!diagnostics.HasErrors()) {
    for (const auto& g : groups) {
      std::vector<uint8_t> bytes;
      // The install check reads the built bytes, so it runs only after a successful build. A group
      // that fails does not end the loop, and later groups still get their errors reported in the
      // same run.
      if (BuildGroupScript(*g, bytes, diagnostics) && CheckDevicesInstall(*g, bytes, diagnostics))
        files.push_back({Join(outDir, g->stem + ".rez"), std::move(bytes)});
    }
    // These pointers borrow from groups, which must stay alive and unchanged while the databases
    // are built. A group whose script was just refused is listed too; the error check below then
    // keeps the databases from being written.
    std::vector<const GroupScript*> all;
    for (const auto& g : groups)
      all.push_back(g.get());
    for (const std::string& name : databases) {
      std::vector<uint8_t> bytes;
      if (BuildDeviceDatabase(all, bytes, diagnostics))
        files.push_back({Join(outDir, name), std::move(bytes)});
    }
  }
  // The list may already hold finished scripts when another group has failed. Leaving here drops
  // them as well, so the output folder never gets a mix of new and old files because of a source
  // error.
  if (diagnostics.HasErrors()) {
    err << diagnostics.Text();
    err << "zxasm: " << diagnostics.Count() << (diagnostics.Count() == 1 ? " error" : " errors")
        << "; nothing written\n";
    return 1;
  }
  return check ? 0 : WriteAll(files, err);
}

}  // namespace zx::tools
