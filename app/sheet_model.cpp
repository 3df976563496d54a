/*
 * Builds the pages of the option, configuration and parameter sheets as plain data and carries
 * accepted entries back to the caller's blocks, map or settings. Each constructor copies the
 * values and records, for each control it adds, a pointer into that copy. Shown gives the current
 * entries as text and flags; Accept takes them back in the same order, checks every field of every
 * page, then updates pages and copies and calls Commit, which writes to the originals. Controls
 * and targets are matched by position alone, so both must be appended together.
 */
#include "app/sheet_model.h"

#include <algorithm>
#include <string>

#include "app/number_text.h"
#include "devicedb/fam_setting.h"
#include "devicedb/script_records.h"

namespace zx::app {

namespace {

// Both voltage limits are in hundredths of a volt: 1250 is 12.50 V and 2450 is 24.50 V.
// SettingVoltsRange tries nothing higher.
constexpr int32_t kMaxVoltsChannel0 = 1250;  // hundredths
constexpr int32_t kMaxVolts = 2450;
constexpr int32_t kMaxMicroseconds = 999;
constexpr int32_t kMaxTenths = 9999;
constexpr int32_t kMaxConstant = 9999;

// A radix outside 2 to 36 has no digit set of 0-9 and a-z, so decimal is used. Showing and reading
// a field both come through here and so agree on the base.
int SafeRadix(int radix) {
  return radix >= 2 && radix <= 36 ? radix : 10;
}

// The bit must be 0 to 31; a shift by 32 or more is undefined for this type.
bool Bit(uint32_t word, int bit) {
  return ((word >> bit) & 1u) != 0;
}

// The radio group of a layout entry, its items cut at 32; false when it has none to show.
bool RadioItems(const TOptionGroup* group, std::vector<std::string>* items) {
  if (group == nullptr || group->items == nullptr || group->count <= 0) return false;
  const int n = std::min<int>(group->count, kMaxRadioChoices);
  // A null text still takes its place as an empty string, because the stored choice is the index
  // into these items.
  for (int i = 0; i < n; ++i)
    items->push_back(group->items[i] != nullptr ? group->items[i] : "");
  return true;
}

// Building a std::string from a null pointer is undefined, so null texts from the layouts pass
// through here.
std::string Text(const char* text) {
  return text != nullptr ? text : "";
}

// The k-th number field of a page's "Number Settings".
SheetField NumberField(int id, const TNumberSetting& setting, int32_t value, int k) {
  SheetField f;
  f.id = id;
  f.label = Text(setting.title);
  f.radix = SafeRadix(setting.radix);
  f.minimum = setting.minimum;
  f.maximum = setting.maximum;
  f.value = value;
  // Fields fill two columns row by row: k = 3 gives column 1, row 1.
  f.column = k % 2;
  f.row = k / 2;
  return f;
}

std::string VoltsRangeText(int32_t minimum, int32_t maximum) {
  return "Value must be in the range " + FormatFixed(minimum / 100.0, 2, 2) + " to " +
         FormatFixed(maximum / 100.0, 2, 2) + ".";
}

}  // namespace

// ---- Fields ------------------------------------------------------------------------------------

std::string FieldText(const SheetField& field) {
  switch (field.kind) {
    case FieldKind::kNumber:
      // A negative value is shown as its 32-bit pattern. ReadFieldText casts the parsed number
      // back, so -1 survives the round trip.
      return FormatRadix(static_cast<uint32_t>(field.value), SafeRadix(field.radix), true);
    case FieldKind::kVolts:
      return FormatVolts(field.value);
    case FieldKind::kTime:
      return FormatTime(field.value, field.unit);
    case FieldKind::kConstant:
      return std::to_string(field.value);
  }
  return std::string();
}

// Parses by kind into the stored unit, then makes one range check for all kinds. *value is written
// only on success and *message only on refusal.
bool ReadFieldText(const SheetField& field, const std::string& text, int32_t* value,
                   std::string* message) {
  int32_t v = 0;
  std::string range;
  switch (field.kind) {
    case FieldKind::kNumber:
    case FieldKind::kConstant: {
      uint32_t u = 0;
      const int radix = field.kind == FieldKind::kNumber ? SafeRadix(field.radix) : 10;
      if (!ParseUnsignedField(text, radix, &u)) {
        *message = kInvalidCharacters;
        return false;
      }
      // Numbers above 0x7FFFFFFF turn negative here, so with a minimum of 0 they fail the range
      // check below.
      v = static_cast<int32_t>(u);
      range = field.kind == FieldKind::kNumber ? HexRangeMessage(field.minimum, field.maximum)
                                               : IntRangeMessage(field.minimum, field.maximum);
      break;
    }
    case FieldKind::kVolts:
      if (!ParseVoltsField(text, &v)) {
        *message = kInvalidCharacters;
        return false;
      }
      range = VoltsRangeText(field.minimum, field.maximum);
      break;
    case FieldKind::kTime:
      if (!ParseTimeField(text, field.unit, &v)) {
        *message = kInvalidCharacters;
        return false;
      }
      range = TimeRangeMessage(field.maximum, field.unit);
      break;
  }
  if (v < field.minimum || v > field.maximum) {
    *message = range;
    return false;
  }
  *value = v;
  return true;
}

// ---- The sheet ---------------------------------------------------------------------------------

void SheetModel::AddPage(SheetPage page, Targets targets) {
  // Page p and targets p belong together. Moving the targets is harmless, since they point at
  // values held elsewhere.
  pages_.push_back(std::move(page));
  targets_.push_back(std::move(targets));
}

// Flattens the groups of each page into one run of fields and one of checks. Accept counts its
// indexes in this same order, so the two walks must change together.
std::vector<PageEntries> SheetModel::Shown() const {
  std::vector<PageEntries> shown;
  for (const SheetPage& page : pages_) {
    PageEntries e;
    for (const SheetFieldGroup& g : page.fieldGroups)
      for (const SheetField& f : g.fields)
        e.fields.push_back(FieldText(f));
    for (const SheetCheckGroup& g : page.checkGroups)
      for (const SheetCheck& c : g.checks)
        e.checks.push_back(c.checked);
    for (const SheetRadioGroup& r : page.radioGroups)
      e.radios.push_back(r.choice);
    shown.push_back(std::move(e));
  }
  return shown;
}

bool SheetModel::Accept(const std::vector<PageEntries>& entries, SheetRefusal* refusal) {
  // A set of entries with the wrong shape is refused without filling *refusal; only an
  // unacceptable field text fills it.
  if (entries.size() != pages_.size()) return false;
  // Read every field of every page before anything is written.
  std::vector<std::vector<int32_t>> values(pages_.size());
  for (size_t p = 0; p < pages_.size(); ++p) {
    const PageEntries& e = entries[p];
    const Targets& t = targets_[p];
    // The loops below index entries and targets by a running count, so the sizes have to match
    // before either is touched.
    if (e.fields.size() != t.fields.size() || e.checks.size() != t.checks.size() ||
        e.radios.size() != t.radios.size())
      return false;
    size_t index = 0;
    for (const SheetFieldGroup& g : pages_[p].fieldGroups) {
      for (const SheetField& f : g.fields) {
        int32_t v = 0;
        std::string message;
        if (!ReadFieldText(f, e.fields[index], &v, &message)) {
          // The field index runs across the groups of the page: after a group of three fields, the
          // second field of the next group is index 4.
          if (refusal != nullptr)
            *refusal = {static_cast<int>(p), static_cast<int>(index), message};
          return false;
        }
        values[p].push_back(v);
        ++index;
      }
    }
  }
  // Every page accepted: the copies and the pages take the values.
  for (size_t p = 0; p < pages_.size(); ++p) {
    const PageEntries& e = entries[p];
    const Targets& t = targets_[p];
    SheetPage& page = pages_[p];
    size_t index = 0;
    for (SheetFieldGroup& g : page.fieldGroups) {
      for (SheetField& f : g.fields) {
        f.value = values[p][index];
        *t.fields[index] = f.value;
        ++index;
      }
    }
    index = 0;
    for (SheetCheckGroup& g : page.checkGroups) {
      for (SheetCheck& c : g.checks) {
        c.checked = e.checks[index];
        const CheckTarget& target = t.checks[index];
        // Only this check's bit changes, so bits of the word that have no check on the sheet keep
        // their state.
        if (c.checked)
          *target.word |= target.bit;
        else
          *target.word &= ~target.bit;
        ++index;
      }
    }
    for (size_t r = 0; r < page.radioGroups.size(); ++r) {
      SheetRadioGroup& group = page.radioGroups[r];
      const int choice = e.radios[r];
      // Nothing checked (a stored choice outside the items) keeps the stored value.
      if (choice < 0 || choice >= static_cast<int>(group.items.size())) continue;
      group.choice = choice;
      const RadioTarget& target = t.radios[r];
      // Option sheets set the u16 pointer and configuration sheets the s16 one; the other is null.
      if (target.u16 != nullptr) *target.u16 = static_cast<uint16_t>(choice);
      if (target.s16 != nullptr) *target.s16 = static_cast<int16_t>(choice);
    }
  }
  // Comes last, because Commit reads the copies that the loops above have just filled.
  Commit();
  return true;
}

// ---- Option sheets -----------------------------------------------------------------------------

OptionSheetModel::OptionSheetModel(std::string title,
                                   const std::vector<const TOptionLayout*>& layouts,
                                   const std::vector<TOptionBlock*>& blocks)
    : SheetModel(std::move(title)) {
  const size_t n = std::min<size_t>({layouts.size(), blocks.size(), kMaxOptionPages});
  // Stops at the first null block, even if later ones exist, so page i always stands for
  // blocks_[i].
  for (size_t i = 0; i < n && blocks[i] != nullptr; ++i) {
    blocks_.push_back(blocks[i]);
    // Each copy has its own allocation, so growing copies_ does not move the values that earlier
    // targets point to.
    copies_.push_back(std::make_unique<TOptionBlock>(*blocks[i]));
    TOptionBlock& copy = *copies_.back();
    static const TOptionLayout kEmpty{};
    // An empty layout stands in for a null one, so the page is still added and the page numbers
    // stay in step with the blocks.
    const TOptionLayout& layout = layouts[i] != nullptr ? *layouts[i] : kEmpty;
    const int page = static_cast<int>(i);

    SheetPage sheet;
    sheet.caption = "Page " + std::to_string(page + 1);
    Targets targets;
    SheetFieldGroup numbers{"Number Settings", {}};
    for (int bit = 0; bit < kOptionNumbers; ++bit) {
      const TNumberSetting* setting = layout.Number(bit);
      // A number needs both its mask bit and a layout entry; a hidden one keeps its value in the
      // copy and goes back unchanged.
      if (!Bit(copy.numberMask, bit) || setting == nullptr) continue;
      // Bit 1 of page 0 and bit 0 of page 1 both get id 101, so an id identifies a field only
      // together with its page.
      numbers.fields.push_back(NumberField(100 + page + bit, *setting, copy.numbers[bit],
                                           static_cast<int>(numbers.fields.size())));
      targets.fields.push_back(&copy.numbers[bit]);
    }
    if (!numbers.fields.empty()) sheet.fieldGroups.push_back(std::move(numbers));

    SheetCheckGroup options{"Options", {}};
    for (int bit = 0; bit < 32; ++bit) {
      const char* label = layout.CheckLabel(bit);
      if (!Bit(copy.checkMask, bit) || label == nullptr) continue;
      const int k = static_cast<int>(options.checks.size());
      options.checks.push_back({200 + page + bit, label, Bit(copy.optionFlags, bit), k % 2, k / 2});
      targets.checks.push_back({&copy.optionFlags, uint32_t{1} << bit});
    }
    if (!options.checks.empty()) sheet.checkGroups.push_back(std::move(options));

    for (int r = 0; r < kOptionRadios; ++r) {
      SheetRadioGroup group;
      // RadioItems fills the group's items as part of the test. When it succeeds the layout entry
      // is known to be non-null, which the title lookup below relies on.
      if (!Bit(copy.radioMask, r) || !RadioItems(layout.RadioGroup(r), &group.items)) continue;
      // The position counts the groups shown, not r, so a skipped group leaves no hole in the
      // grid.
      const int k = static_cast<int>(sheet.radioGroups.size());
      group.id = 300 + page + r;
      group.title = Text(layout.RadioGroup(r)->title);
      const int stored = copy.radioValues[r];
      // With three items a stored 5 becomes -1, nothing checked, and Accept then leaves the 5 in
      // place. The stored value is unsigned, so only the upper end is tested.
      group.choice = stored < static_cast<int>(group.items.size()) ? stored : -1;
      group.column = k % 2;
      group.row = k / 2;
      sheet.radioGroups.push_back(std::move(group));
      targets.radios.push_back({&copy.radioValues[r], nullptr});
    }
    AddPage(std::move(sheet), std::move(targets));
  }
}

// Copies each block back whole, masks included, so a change made to an original after the sheet
// was built is overwritten. The caller's blocks must outlive the model.
void OptionSheetModel::Commit() {
  for (size_t i = 0; i < blocks_.size(); ++i)
    *blocks_[i] = *copies_[i];
}

// ---- Configuration sheet -----------------------------------------------------------------------

ConfigItems ListConfigItems(const TConfigMap& map) {
  // The three lists form one running item number, in the order numbers, words, radios. With 3
  // numbers, 2 words and 1 radio group, items 0 to 2 are numbers, 3 and 4 words, and 5 the radio
  // group. The split table's bounds count in these items.
  ConfigItems items;
  for (int i = 0; i < kConfigWords; ++i) {
    if (Bit(map.numberMask, i)) items.numbers.push_back(i);
  }
  for (int w = 0; w < kConfigWords; ++w) {
    if (map.valid[w] != 0) items.words.push_back(w);
  }
  for (int r = 0; r < kConfigWords; ++r) {
    if (Bit(map.radioMask, r)) items.radios.push_back(r);
  }
  return items;
}

std::vector<ConfigPageRange> SplitConfigPages(const TSplitTable* split, int items) {
  // Without a usable split table all items go on a single page.
  if (split == nullptr || split->bounds == nullptr || split->pages <= 0) return {{0, items}};
  const int pages = split->pages;
  std::vector<ConfigPageRange> ranges;
  int previous = 0;
  for (int k = 0; k < pages; ++k) {
    // The table holds pages + 1 bounds. Clamping keeps the ranges in order and inside the item
    // count: bounds 0, 4, 3, 10 over 8 items give 0-4, an empty 4-4, and 4-8. Items before the
    // first bound or after the last one land on no page.
    const int first = std::clamp<int>(split->bounds[k], previous, items);
    const int end = std::clamp<int>(split->bounds[k + 1], first, items);
    previous = end;
    if (k < kMaxConfigPages)
      ranges.push_back({first, end});
    else
      ranges.back().end = end;  // the pages beyond the last one fit join it
  }
  return ranges;
}

ConfigSheetModel::ConfigSheetModel(const TConfigLayout& layout, TConfigMap* map,
                                   const TSplitTable* split)
    : SheetModel("Configuration"), map_(map), copy_(*map) {
  // The items are listed once for the whole map, because the page ranges index into these lists.
  const ConfigItems items = ListConfigItems(copy_);
  const std::vector<ConfigPageRange> ranges = SplitConfigPages(split, items.Count());
  for (size_t k = 0; k < ranges.size(); ++k)
    AddConfigPage(static_cast<int>(k), layout, items, ranges[k], split != nullptr);
}

void ConfigSheetModel::AddConfigPage(int page, const TConfigLayout& layout,
                                     const ConfigItems& items, const ConfigPageRange& range,
                                     bool split) {
  SheetPage sheet;
  sheet.caption = "Page " + std::to_string(page + 1);
  Targets targets;
  // Item numbers below a are numbers, from a up to g words, and from g on radio groups. With a = 3
  // and g = 5, item 4 is words[1].
  const int a = static_cast<int>(items.numbers.size());
  const int g = a + static_cast<int>(items.words.size());

  SheetFieldGroup numbers{"Number Settings", {}};
  for (int item = range.first; item < range.end && item < a; ++item) {
    if (layout.numbers == nullptr) break;
    const int bit = items.numbers[static_cast<size_t>(item)];
    const int k = static_cast<int>(numbers.fields.size());
    // With a split table the id follows the position on the page, otherwise the bit. The third
    // field of page 1, at bit 6, gets 103 with a split and 107 without.
    numbers.fields.push_back(
        NumberField(100 + page + (split ? k : bit), layout.numbers[bit], copy_.numbers[bit], k));
    targets.fields.push_back(&copy_.numbers[bit]);
  }
  if (!numbers.fields.empty()) sheet.fieldGroups.push_back(std::move(numbers));

  // Check ids run on through all the boxes of the page instead of restarting in each.
  int checkId = 300 + page;
  // Starts at the first word even when the page begins among the numbers; a page that ends before
  // the words skips the loop.
  for (int item = std::max(range.first, a); item < range.end && item < g; ++item) {
    const int w = items.words[static_cast<size_t>(item - a)];
    const TOptionGroup* group = layout.groups != nullptr ? &layout.groups[w] : nullptr;
    // A word without a layout group still gets its box, with an empty title, so its valid bits can
    // be set.
    SheetCheckGroup box{group != nullptr ? Text(group->title) : std::string(), {}};
    for (int bit = 0; bit < 32; ++bit) {
      // The valid word decides which bits get a check; the options word holds their state.
      if (!Bit(copy_.valid[w], bit)) continue;
      const int k = static_cast<int>(box.checks.size());
      // The item texts are indexed by bit number; a bit past the texts gets none.
      const bool named = group != nullptr && group->items != nullptr && bit < group->count;
      box.checks.push_back({checkId++, named ? Text(group->items[bit]) : std::string(),
                            Bit(copy_.options[w], bit), k % 2, k / 2});
      targets.checks.push_back({&copy_.options[w], uint32_t{1} << bit});
    }
    sheet.checkGroups.push_back(std::move(box));
  }

  // The upper end needs no extra test, because SplitConfigPages keeps each range within the item
  // count.
  for (int item = std::max(range.first, g); item < range.end; ++item) {
    if (layout.radioGroups == nullptr) break;
    const int r = items.radios[static_cast<size_t>(item - g)];
    SheetRadioGroup group;
    if (!RadioItems(&layout.radioGroups[r], &group.items)) continue;
    const int k = static_cast<int>(sheet.radioGroups.size());
    group.id = 200 + page + (split ? k : r);
    group.title = Text(layout.radioGroups[r].title);
    const int stored = copy_.radios[r];
    // These stored values are signed, so a negative one is also shown as nothing checked.
    group.choice = stored >= 0 && stored < static_cast<int>(group.items.size()) ? stored : -1;
    group.column = k % 2;
    group.row = k / 2;
    sheet.radioGroups.push_back(std::move(group));
    targets.radios.push_back({nullptr, &copy_.radios[r]});
  }
  AddPage(std::move(sheet), std::move(targets));
}

void ConfigSheetModel::Commit() {
  // Only the values go back; the masks and valid words are the set's.
  std::copy(std::begin(copy_.numbers), std::end(copy_.numbers), std::begin(map_->numbers));
  std::copy(std::begin(copy_.options), std::end(copy_.options), std::begin(map_->options));
  std::copy(std::begin(copy_.radios), std::end(copy_.radios), std::begin(map_->radios));
}

// ---- Parameter sheet ---------------------------------------------------------------------------

bool SettingVoltsRange(const TFamSetting& setting, int32_t* minimum, int32_t* maximum) {
  const int32_t limit = setting.channel == kDacVcc ? kMaxVoltsChannel0 : kMaxVolts;
  // The trials run on a copy, so the setting keeps its own value during the search.
  TFamSetting probe = setting;
  probe.record.reset();
  bool found = false;
  for (int32_t v = 0; v <= limit; ++v) {
    probe.value = v;
    if (!probe.Compute()) continue;
    if (!found) *minimum = v;
    *maximum = v;
    found = true;
  }
  return found;
}

ParameterSheetModel::ParameterSheetModel(const std::vector<TFamSetting*>& settings, int count,
                                         const TVarName* names)
    : SheetModel("Programming Parameters") {
  // Bounds the count by the vector, and a negative count gives a page without fields.
  count = std::clamp(count, 0, static_cast<int>(settings.size()));
  static const char* const kTitles[] = {"Voltages", "Timmings", "Constants"};
  // Holds 35 mnemonics, so k = 9 gets "a" and a 36th field in a group gets no prefix. The position
  // restarts in each group, and so do the mnemonics.
  static const char kMnemonics[] = "123456789abcdefghijklmnopqrstuvwxyz";
  SheetPage page;
  page.caption = "Page 1";
  std::vector<std::pair<int, int>> order;  // (group, setting index)
  // One pass per group puts voltages first, then times, then the rest, each in the order of the
  // settings. A kind that is neither voltage nor time counts as a constant.
  for (int group = 0; group < 3; ++group) {
    for (int i = 0; i < count; ++i) {
      const TFamSetting* s = settings[static_cast<size_t>(i)];
      if (s == nullptr || !s->Shown()) continue;
      const int kind = s->kind == kSettingVoltage ? 0 : s->kind == kSettingTime ? 1 : 2;
      if (kind == group) order.emplace_back(group, i);
    }
  }
  // Must stay ahead of the loop below: the targets keep pointers into values_, and a reallocation
  // would leave them dangling. One value is added per entry of order, so this capacity is enough.
  values_.reserve(order.size());
  Targets targets;
  for (const auto& [group, index] : order) {
    TFamSetting* s = settings[static_cast<size_t>(index)];
    // A box is opened when its first field arrives, so a group with no shown setting gets none.
    if (page.fieldGroups.empty() || page.fieldGroups.back().title != kTitles[group])
      page.fieldGroups.push_back({kTitles[group], {}});
    SheetFieldGroup& box = page.fieldGroups.back();
    const int k = static_cast<int>(box.fields.size());
    SheetField f;
    // Uses the index in settings, not the position in the box: a time setting at index 4 gets id
    // 204.
    f.id = 100 * (group + 1) + index;
    // The slot names the setting; a slot outside the names (or a null name) labels nothing.
    const char* name = names != nullptr ? names->Name(s->slot) : nullptr;
    f.label = (k < static_cast<int>(sizeof kMnemonics) - 1 ? std::string("&") + kMnemonics[k] + "."
                                                           : std::string()) +
              Text(name);
    f.value = s->value;
    f.column = k % 2;
    f.row = k / 2;
    if (group == 0) {
      f.kind = FieldKind::kVolts;
      // If no voltage can be computed, the range shrinks to the current value and the field
      // accepts nothing else.
      if (!SettingVoltsRange(*s, &f.minimum, &f.maximum)) f.minimum = f.maximum = s->value;
    } else if (group == 1) {
      f.kind = FieldKind::kTime;
      f.unit = s->unit;
      f.maximum = s->unit == kUnitMicroseconds ? kMaxMicroseconds : kMaxTenths;
    } else {
      f.kind = FieldKind::kConstant;
      f.maximum = kMaxConstant;
    }
    box.fields.push_back(std::move(f));
    // Both lists grow in step, because Commit pairs them by index.
    shown_.push_back(s);
    values_.push_back(s->value);
    targets.fields.push_back(&values_.back());
  }
  AddPage(std::move(page), std::move(targets));
}

void ParameterSheetModel::Commit() {
  for (size_t i = 0; i < shown_.size(); ++i) {
    TFamSetting* s = shown_[i];
    const int32_t before = s->value;
    // The new value has to be in place before Compute runs, since Compute works from it; the old
    // one is held for the way back.
    s->value = values_[i];
    // The field's range holds only values the setting can take; should one still give no
    // effective value, the setting keeps its old value and effective value.
    if (!s->Compute()) s->value = before;
  }
}

}  // namespace zx::app
