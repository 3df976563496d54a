// The option, configuration and parameter sheets without windows: what each page shows (its
// number fields, check boxes and radio groups, with their control ids and places), and the
// OK step that checks every field of every page and writes the values back only when all
// were accepted.
//
// A sheet works on copies: the option sheets on copies of the option blocks, the
// configuration sheet on a copy of the configuration map, the parameter sheet on the values of
// the kernel's settings. Cancel is simply not calling Accept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicedb/config_map.h"
#include "devicedb/option_block.h"
#include "devicedb/option_layout.h"

struct TFamSetting;
class TVarName;

namespace zx::app {

// How a field's text is shown and read.
enum class FieldKind {
  kNumber,    // in the field's radix, checked against its minimum and maximum (signed)
  kVolts,     // hundredths of a volt, shown with "V"
  kTime,      // in the field's time unit, shown with "us", "ms" or "s"
  kConstant,  // decimal
};

struct SheetField {
  int id = 0;  // control id
  std::string label;
  FieldKind kind = FieldKind::kNumber;
  int radix = 16;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int unit = 0;  // kTime
  int32_t value = 0;
  int column = 0;  // 0 left, 1 right
  int row = 0;
};

struct SheetFieldGroup {
  std::string title;
  std::vector<SheetField> fields;
};

struct SheetCheck {
  int id = 0;
  std::string label;
  bool checked = false;
  int column = 0;
  int row = 0;
};

struct SheetCheckGroup {
  std::string title;
  std::vector<SheetCheck> checks;
};

struct SheetRadioGroup {
  int id = 0;  // the id of the first button
  std::string title;
  std::vector<std::string> items;  // at most 32
  int choice = -1;                 // -1: the stored choice is none of the items
  int column = 0;
  int row = 0;
};

// One page, its sections top to bottom: number fields, check boxes, radio groups.
struct SheetPage {
  std::string caption;  // the tab label, "Page 1" ...
  std::vector<SheetFieldGroup> fieldGroups;
  std::vector<SheetCheckGroup> checkGroups;
  std::vector<SheetRadioGroup> radioGroups;
};

// What the user left on one page, in the page's order: every field's text (group by group),
// every check box (group by group), every radio group's checked button (-1 none).
struct PageEntries {
  std::vector<std::string> fields;
  std::vector<bool> checks;
  std::vector<int> radios;
};

// The first field the OK step refused: its page, its place among the page's fields and the
// message to show.
struct SheetRefusal {
  int page = -1;
  int field = -1;
  std::string message;
};

// The text a field shows for its value.
std::string FieldText(const SheetField& field);
// Reads a field's text; false with the message when it is refused.
bool ReadFieldText(const SheetField& field, const std::string& text, int32_t* value,
                   std::string* message);

class SheetModel {
 public:
  virtual ~SheetModel() = default;

  const std::string& Title() const { return title_; }
  const std::vector<SheetPage>& Pages() const { return pages_; }
  // The entries as the pages show them now.
  std::vector<PageEntries> Shown() const;

  // The OK step: reads every page in order. At the first refused field it fills *refusal and
  // changes nothing; otherwise it writes every page back and answers true. `entries` must hold
  // one record per page, each with the page's counts.
  bool Accept(const std::vector<PageEntries>& entries, SheetRefusal* refusal);

 protected:
  // Where a page's items go when OK accepts them (pointers into the model's own copies).
  struct RadioTarget {
    uint16_t* u16 = nullptr;
    int16_t* s16 = nullptr;
  };
  struct CheckTarget {
    uint32_t* word = nullptr;
    uint32_t bit = 0;
  };
  struct Targets {
    std::vector<int32_t*> fields;
    std::vector<CheckTarget> checks;
    std::vector<RadioTarget> radios;
  };

  explicit SheetModel(std::string title) : title_(std::move(title)) {}
  // Adds a page and its targets (one per item, in the page's order).
  void AddPage(SheetPage page, Targets targets);
  // After the copies took the accepted values: write them to the caller's records.
  virtual void Commit() = 0;

 private:
  std::string title_;
  std::vector<SheetPage> pages_;
  std::vector<Targets> targets_;
};

// "Device Operation Option" over one block, or "Configuration" over the option pages: page i
// laid out by layouts[i] over a copy of *blocks[i]. Page i's controls: number field n has id
// 100 + i + n, check box b 200 + i + b, radio group r 300 + i + r. Items the layout has no
// entry for are not shown and keep their values.
class OptionSheetModel : public SheetModel {
 public:
  OptionSheetModel(std::string title, const std::vector<const TOptionLayout*>& layouts,
                   const std::vector<TOptionBlock*>& blocks);
  // The edited copies (tests).
  const TOptionBlock& Copy(int page) const { return *copies_[static_cast<size_t>(page)]; }

 private:
  void Commit() override;
  std::vector<TOptionBlock*> blocks_;
  std::vector<std::unique_ptr<TOptionBlock>> copies_;
};

// The items of a configuration map in their one sequence: the numbers (set bits of the number
// mask, rising), the words in use (non-zero valid words, rising), the radio groups (set bits
// of the radio mask, rising). Each entry is the bit or word number of the k-th item of its kind.
struct ConfigItems {
  std::vector<int> numbers, words, radios;
  int Count() const { return static_cast<int>(numbers.size() + words.size() + radios.size()); }
};
ConfigItems ListConfigItems(const TConfigMap& map);

// One page's share of the item sequence: items first .. end - 1 of the whole sequence.
struct ConfigPageRange {
  int first = 0;
  int end = 0;
};
// The pages of a split table over `items` items: bounds clamped to 0..items and never
// falling, at most kMaxConfigPages pages (the pages beyond the last one fit are merged into
// it). A table without pages gives one page of every item.
std::vector<ConfigPageRange> SplitConfigPages(const TSplitTable* split, int items);

// "Configuration" over a copy of the configuration map, on one page (ids as the option
// pages: number n 100 + n, radio group r 200 + r, check boxes 300, 301, ... word by word, bit
// by bit) or on the pages of a split table (on page k the j-th number of the page has id
// 100 + k + j, the j-th radio group 200 + k + j, the check boxes 300 + k on).
class ConfigSheetModel : public SheetModel {
 public:
  ConfigSheetModel(const TConfigLayout& layout, TConfigMap* map, const TSplitTable* split);
  const TConfigMap& Copy() const { return copy_; }

 private:
  void Commit() override;
  void AddConfigPage(int page, const TConfigLayout& layout, const ConfigItems& items,
                     const ConfigPageRange& range, bool split);
  TConfigMap* map_ = nullptr;
  TConfigMap copy_;
};

// "Programming Parameters": the shown settings of the kernel's table in three groups,
// "Voltages", "Timmings" and "Constants", each labelled "&<mnemonic>.<variable name>"; ids
// 100, 200 or 300 + the setting's index. OK writes the values into the settings and
// recomputes their effective values.
class ParameterSheetModel : public SheetModel {
 public:
  ParameterSheetModel(const std::vector<TFamSetting*>& settings, int count, const TVarName* names);

 private:
  void Commit() override;
  std::vector<TFamSetting*> shown_;  // in the page's field order
  std::vector<int32_t> values_;      // the staged values, same order
};

// The voltages (hundredths) a voltage setting accepts: within 0 to 24.50 V (12.50 V on
// channel 0), only what its converter can make with its trim. False when it can make none.
bool SettingVoltsRange(const TFamSetting& setting, int32_t* minimum, int32_t* maximum);

}  // namespace zx::app
