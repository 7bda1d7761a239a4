// The conference form: its fields and frame, the keys it takes, and storing what was
// edited or added in the ConfHdr table.
#include "reading/conference_form.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "base/open_base.h"
#include "core/edit_keys.h"
#include "core/field_navigator.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/conferences.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace talvo::reading {
namespace {

using base::BaseContext;
using base::ConfHdrRecord;
using core::Blanks;
using core::IsDigit;
using core::NumberField;
using core::PadOrCut;
using core::TrimRightView;
using import::ConfHdrCursor;
using import::SeekConference;
using platform::TableCursor;
namespace key = platform::key;

// Field numbers run from 1 and sit one above their index in kFormFields. Run, Shown, MayEdit,
// Initial and Edited all switch on them, and their default branches serve the comment field.
constexpr int kNumberField = 1;
constexpr int kNameField = 2;
constexpr int kTypeField = 3;
constexpr int kExpiryField = 4;
constexpr int kCommentField = 5;
constexpr int kFormFieldCount = 5;

// The fields lie on rows 9 (1, 2), 11 (3, 4) and 13 (5): Up and Down go to the nearest
// column of the row above or below. The type is never edited.
constexpr std::array<core::FormField, kFormFieldCount> kFormFields = {{
    {9, 27, 5, core::FieldKind::Digits, 1, 3},   // CONFNO
    {9, 46, 15, core::FieldKind::Any, 2, 4},     // CONFNAME
    {11, 28, 9, core::FieldKind::Any, 1, 5},     // type
    {11, 48, 4, core::FieldKind::Digits, 2, 5},  // DAYSTOEXPIRY
    {13, 31, 30, core::FieldKind::Any, 3, 5},    // COMMENTS
}};

// DigitsValue clamps the expiry to this, so typing 12345 stores 9999: the running value goes 1,
// 12, 123, 1234, then min(12345, 9999).
constexpr int kLargestExpiry = 9999;  // what the four columns of the field can show

// Frame characters of the code page.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleVertical = '\xBA';
constexpr char kSingleHorizontal = '\xC4';
constexpr char kSingleVertical = '\xB3';
constexpr char kTeeDownDouble = '\xD1';  // ╤
constexpr char kTeeRight = '\xC7';       // ╟
constexpr char kTeeLeft = '\xB6';        // ╢
constexpr char kCross = '\xC5';          // ┼
constexpr char kTeeUp = '\xC1';          // ┴

constexpr int kFrameFore = 14;
constexpr int kFrameBack = 1;
constexpr int kPanelBack = 5;
constexpr int kValueFore = 15;
constexpr int kEditTypeFore = 10;

enum class FormAction { Help, Save, Leave };

// OwnKey compares the whole key text against each entry and acts on the first one that matches.
struct FormKey {
  std::string_view key;
  FormAction action;
};

// The form's own keys besides the moves; a printable key edits the field.
constexpr std::array<FormKey, 5> kFormKeys = {{
    {"?", FormAction::Help},
    {key::AltH, FormAction::Help},
    {key::F1, FormAction::Help},
    {key::Enter, FormAction::Save},
    {key::Esc, FormAction::Leave},
}};

// The digits of an edited number field, held to the range the field can keep.
std::int16_t DigitsValue(std::string_view text, int largest) {
  // The value is held in a long long and clamped at every digit, so a long run of digits cannot
  // overflow. With largest 32767, "70000" goes 7, 70, 700, 7000, then 32767. Reading stops at the
  // first non-digit, so "12a3" gives 12, and empty text gives 0.
  long long value = 0;
  for (char c : text) {
    if (!IsDigit(c)) break;
    value = std::min<long long>(value * 10 + (c - '0'), largest);
  }
  return static_cast<std::int16_t>(value);
}

// Edits a copy in work_. record_ refers to the caller's record and is written only after an Insert
// or Update succeeds, so Esc or a failure leaves the caller's record as it was.
class ConferenceForm {
 public:
  // Handlers() runs while fields_ is being built. Its lambdas capture this but are only called
  // from Run, after work_ has been set.
  ConferenceForm(BaseContext& ctx, ConfHdrRecord& record, EditMode mode)
      : ctx_(ctx),
        ui_(ctx.ui),
        record_(record),
        mode_(mode),
        fields_(ctx.ui, kFormFields, core::Wrap::Yes, Handlers()) {}

  // work_ must be set before Draw, because Shown reads it. outcome_ stays Left unless Save changes
  // it.
  EditOutcome Run() {
    work_ = mode_ == EditMode::Add ? NewConference() : record_;
    fields_.SetCurrent(mode_ == EditMode::Add ? kNumberField : kNameField);
    Draw();
    fields_.Run();
    return outcome_;
  }

 private:
  core::FormHandlers Handlers() {
    core::FormHandlers handlers;
    handlers.standardKey = core::StandardFormKey;
    handlers.awaitKey = [this](int field) { PlaceCursor(field); };
    handlers.formKey = [this](std::string_view k) { return OwnKey(k); };
    // A key from the blank to "}" starts the line editor where the field takes it; any
    // other key, or one the field refuses, sounds the error tune.
    handlers.editKey = [this](int field, std::string_view k) -> std::optional<std::string> {
      // Multi-character keys such as arrows or function keys fail the size test. An accepted key
      // is returned as the start of the edited text.
      if (k.size() == 1 && k[0] >= ' ' && k[0] <= '}' && MayEdit(field, k[0])) {
        return std::string(k);
      }
      core::ErrorTune(ui_);
      return std::nullopt;
    };
    handlers.text = [this](int field) { return Initial(field); };
    handlers.edited = [this](int field, const std::string& text) { Edited(field, text); };
    return handlers;
  }

  // A key not in kFormKeys yields nullopt and is left to the navigator. Draw runs after help
  // whether or not a help handler is set. A refused save keeps the form open with Stay.
  std::optional<core::FormStep> OwnKey(std::string_view k) {
    const auto found = std::find_if(kFormKeys.begin(), kFormKeys.end(),
                                    [&](const FormKey& entry) { return entry.key == k; });
    if (found == kFormKeys.end()) return std::nullopt;
    switch (found->action) {
      case FormAction::Help:
        if (ui_.help) {
          ui_.help(kConferenceHelpTopic,
                   mode_ == EditMode::Edit ? kEditConferenceHelp : kAddConferenceHelp);
        }
        Draw();
        break;
      case FormAction::Save:
        if (Save()) {
          Close();
          return core::FormStep::Close;
        }
        break;
      case FormAction::Leave:
        outcome_ = EditOutcome::Left;
        Close();
        return core::FormStep::Close;
    }
    return core::FormStep::Stay;
  }

  // Every field not set here keeps the default of ConfHdrRecord.
  static ConfHdrRecord NewConference() {
    ConfHdrRecord conference;
    conference.RECTYPE = base::kUserConference;
    conference.STATUS = base::conference_status::kPlain;
    conference.CONFNO = 0;
    conference.DAYSTOEXPIRY = kNewConferenceExpiryDays;
    return conference;
  }

  void Close() { ui_.screen().ShowCursor(false); }

  void PlaceCursor(int field) {
    platform::Screen& screen = ui_.screen();
    const core::FormField& at = fields_.field(field);
    screen.Locate(at.row, at.col);
    screen.ShowCursor(true);
  }

  // The type as the form names it; a conference being added is named a pointer
  // conference until it is stored.
  std::string TypeText() const {
    // Both texts are nine wide, matching the type field's width in kFormFields. When editing, a
    // pointer is a shown pointer conference, a used user pointer conference, or a used kept
    // conference other than the replies conference.
    if (mode_ == EditMode::Add) return " Pointer ";
    const int rectype = work_.RECTYPE;
    const bool pointer = rectype == base::kShownPointerConference ||
                         rectype == base::kUserPointerConference + base::kUsedOffset ||
                         (rectype == base::kKeptConference + base::kUsedOffset &&
                          work_.CONFNO != base::kRepliesConference);
    return pointer ? " Pointer " : " Message ";
  }

  std::string Shown(int field) const {
    switch (field) {
      case kNumberField:
        // The field shows BoardNumber of CONFNO, but Initial hands the editor the raw CONFNO.
        return NumberField(base::BoardNumber(work_.CONFNO), 5);
      case kNameField:
        return PadOrCut(work_.CONFNAME, base::kConfNameWidth);
      case kTypeField:
        return TypeText();
      case kExpiryField:
        return NumberField(work_.DAYSTOEXPIRY, 4);
      default:
        return PadOrCut(work_.COMMENTS, base::kCommentsWidth);
    }
  }

  void DrawField(int field) {
    platform::Screen& screen = ui_.screen();
    // Only in edit mode is the type drawn in its own colour.
    const bool typeInEditMode = field == kTypeField && mode_ == EditMode::Edit;
    screen.SetColor(typeInEditMode ? kEditTypeFore : kValueFore, ui_.palette.BaseBack);
    const core::FormField& at = fields_.field(field);
    core::PrintClipped(screen, at.row, at.col, Shown(field));
  }

  void Draw() {
    core::Ui& ui = ui_;
    platform::Screen& screen = ui.screen();
    core::DrawBox(ui, 9, 6, 22, 43, 0);
    core::DrawBox(ui, 9, 5, 21, 41, ui.palette.BaseBack);
    core::DrawBox(ui, 21, 2, 3, 75, kPanelBack);

    const auto print = [&](int row, int col, std::string_view text) {
      core::PrintClipped(screen, row, col, text);
    };
    // Each line is 1 + 17 + 1 + 23 + 1 = 43 characters printed from column 20. That puts the
    // middle piece at column 38 and the right end at 62, the columns of the vertical bars.
    const auto line = [](char left, char horizontal, char middle, char right) {
      return std::string(1, left) + std::string(17, horizontal) + middle +
             std::string(23, horizontal) + right;
    };
    screen.SetColor(kFrameFore, kFrameBack);
    print(8, 20, line(kDoubleTopLeft, kDoubleHorizontal, kTeeDownDouble, kDoubleTopRight));
    // Rows 9 and 11 carry a divider at column 38. Row 13 holds only the wide comment field, so the
    // line above it closes the divider with kTeeUp.
    for (int row : {9, 11}) {
      print(row, 20, std::string(1, kDoubleVertical));
      print(row, 38, std::string(1, kSingleVertical));
      print(row, 62, std::string(1, kDoubleVertical));
    }
    print(10, 20, line(kTeeRight, kSingleHorizontal, kCross, kTeeLeft));
    print(12, 20, line(kTeeRight, kSingleHorizontal, kTeeUp, kTeeLeft));
    print(13, 20, std::string(1, kDoubleVertical));
    print(13, 62, std::string(1, kDoubleVertical));
    print(14, 20,
          std::string(1, kDoubleBottomLeft) + std::string(41, kDoubleHorizontal) +
              kDoubleBottomRight);

    print(9, 22, "No:");
    print(9, 40, "Name:");
    print(11, 22, "Type:");
    print(11, 40, "Expiry:");
    print(11, 53, "days");
    print(13, 22, "Comment:");

    // The hint texts come from strings-file entries and are placed between the fixed key names
    // printed below.
    const core::StringsFile& strings = ui.strings;
    screen.SetColor(ui.palette.AccentFore, kPanelBack);
    print(21, 18, "Hit");
    print(21, 30, strings.GetString(kFormDoneEntry));
    print(22, 10, "Use");
    print(22, 18, strings.GetString(kFormMoveEntry));
    print(22, 39, "and");
    print(22, 48, strings.GetString(kFormFieldsEntry));
    print(23, 32, strings.GetString(kFormLeaveEntry));
    screen.SetColor(kValueFore, kPanelBack);
    print(21, 22, "<ENTER>");
    print(22, 14, "TAB");
    print(22, 36, "UP");
    print(22, 43, "DOWN");
    print(23, 26, "<ESC>");

    // Values go on last, over the frame and labels.
    for (int field = 1; field <= kFormFieldCount; ++field) DrawField(field);
  }

  // The number may be edited only while RECTYPE is exactly one of the two user kinds, so a record
  // carrying kUsedOffset keeps its number. The name is locked only for a used kept conference.
  bool MayEdit(int field, char first) const {
    switch (field) {
      case kNumberField:
        return (work_.RECTYPE == base::kUserConference ||
                work_.RECTYPE == base::kUserPointerConference) &&
               IsDigit(first);
      case kNameField:
        return work_.RECTYPE != base::kKeptConference + base::kUsedOffset;
      case kTypeField:
        return false;
      case kExpiryField:
        return IsDigit(first);
      default:
        return true;
    }
  }

  // Trailing spaces are trimmed so that the editor does not start with padding.
  std::string Initial(int field) const {
    switch (field) {
      case kNumberField:
        return std::to_string(work_.CONFNO);
      case kNameField:
        return std::string(TrimRightView(work_.CONFNAME, Blanks::SpacesOnly));
      case kExpiryField:
        return std::to_string(work_.DAYSTOEXPIRY);
      default:
        return std::string(TrimRightView(work_.COMMENTS, Blanks::SpacesOnly));
    }
  }

  // Text is cut to the table's widths and numbers are clamped before the field is redrawn from
  // work_. For example, "99999" as a number stores 32767.
  void Edited(int field, const std::string& text) {
    switch (field) {
      case kNumberField:
        work_.CONFNO = DigitsValue(text, std::numeric_limits<std::int16_t>::max());
        break;
      case kNameField:
        work_.CONFNAME = text.substr(0, base::kConfNameWidth);
        break;
      case kExpiryField:
        work_.DAYSTOEXPIRY = DigitsValue(text, kLargestExpiry);
        break;
      default:
        work_.COMMENTS = text.substr(0, base::kCommentsWidth);
        break;
    }
    DrawField(field);
  }

  // True when the form is done: saved, or a failure was reported. False when the number
  // is taken by another conference; the form stays open on the number.
  bool Save() {
    // A Refused error can only come from RefuseTakenNumber. Every other error is a base failure.
    Status s = mode_ == EditMode::Add ? Insert() : Update();
    if (!s) {
      // The form's own refusal of a conference number in use.
      if (s.error().kind == ErrorKind::Refused) {
        core::ErrorTune(ui_);
        // The form stays open with the number field current, so the user can pick another number.
        fields_.SetCurrent(kNumberField);
        return false;
      }
      base::ReportBaseError(ctx_, s.error());  // the report sets AbortFlag
      outcome_ = EditOutcome::Failed;
      return true;
    }
    outcome_ = EditOutcome::Saved;
    return true;
  }

  // Any record already holding work_.CONFNO counts as taken. The Refused kind is what Save tells
  // apart from a table failure.
  Status RefuseTakenNumber(TableCursor& confHdr) {
    auto other = TALVO_TRY(SeekConference(confHdr, work_.CONFNO));
    if (other.has_value()) return Error::Refused("The conference number is in use.");
    return Ok{};
  }

  // The count changes only after the insert succeeds, and record_ is set only when all three steps
  // succeed.
  Status Insert() {
    auto confHdr = TALVO_TRY(ConfHdrCursor(ctx_));
    if (Status s = RefuseTakenNumber(*confHdr); !s) return s;
    if (Status s = confHdr->Insert(work_.ToRecord()); !s) return s;
    if (Status s = import::ChangeConferenceCount(ctx_, 1); !s) return s;
    record_ = work_;
    return Ok{};
  }

  // Only what the form edits is written: the counts in the table may have moved on since
  // the record was shown.
  Status Update() {
    auto confHdr = TALVO_TRY(ConfHdrCursor(ctx_));
    TableCursor& conf = *confHdr;
    // The check runs only when the number changed; otherwise the conference would find itself and
    // be refused.
    if (work_.CONFNO != record_.CONFNO) {
      if (Status s = RefuseTakenNumber(conf); !s) return s;
    }
    auto stored =
        SeekConference(conf, record_.CONFNO, [&](const ConfHdrRecord& r) { return r == record_; });
    if (!stored) return stored.error();
    if (!stored->has_value()) {
      stored = SeekConference(conf, record_.CONFNO,
                              [&](const ConfHdrRecord& r) { return r.RECTYPE == record_.RECTYPE; });
      if (!stored) return stored.error();
    }
    if (!stored->has_value()) {
      return Error::Store(platform::kStoreNoCurrentRecord,
                          "The conference is no longer in the base.");
    }
    ConfHdrRecord updated = **stored;
    if (TrimRightView(work_.CONFNAME, Blanks::SpacesOnly) !=
        TrimRightView(record_.CONFNAME, Blanks::SpacesOnly)) {
      updated.STATUS = base::StatusAfterRename(updated.STATUS);
    }
    updated.CONFNO = work_.CONFNO;
    updated.CONFNAME = work_.CONFNAME;
    updated.DAYSTOEXPIRY = work_.DAYSTOEXPIRY;
    updated.COMMENTS = work_.COMMENTS;
    if (Status s = conf.Update(updated.ToRecord()); !s) return s;
    // The update is checkpointed before record_ is replaced, so a failed checkpoint leaves the
    // caller's record unchanged.
    if (Status s = ctx_.base.tables->Checkpoint(); !s) return s;
    record_ = std::move(updated);
    return Ok{};
  }

  BaseContext& ctx_;
  core::Ui& ui_;
  ConfHdrRecord& record_;
  EditMode mode_;
  ConfHdrRecord work_;
  core::FieldNavigator fields_;
  EditOutcome outcome_ = EditOutcome::Left;
};

}  // namespace

// A temporary form is built for each call, and no state carries over between calls.
EditOutcome EditConference(BaseContext& ctx, ConfHdrRecord& record, EditMode mode) {
  return ConferenceForm(ctx, record, mode).Run();
}

}  // namespace talvo::reading
