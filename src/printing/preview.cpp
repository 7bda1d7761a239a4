// The quick look at a message from a list: its first lines in a box at the bottom of the
// screen, drawn over the list, which draws itself again afterwards.
#include <algorithm>

#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/extended_headers.h"
#include "platform/cp437.h"
#include "platform/screen.h"
#include "printing/printing.h"

namespace talvo::printing {

namespace {

constexpr std::size_t kPreviewBytes = 1024;
constexpr int kPreviewLines = 8;
constexpr int kFirstRow = 17;
constexpr std::size_t kPreviewWidth = 78;
constexpr char kLineEnd = '\xE3';

}  // namespace

void PreviewMessage(PrintingContext& ctx, const import::MessageTextFile& text,
                    const base::MainHdrRecord& header,
                    const std::optional<base::WholeFields>& fields) {
  core::Ui& ui = ctx.ui;
  platform::Screen& screen = ui.screen();
  core::DrawBox(ui, 16, 8, 1, 80, 4);
  core::DrawFrame(ui, 16, 9, 0, 82, 15, 4);
  screen.SetColor(15, 4);
  screen.Print(16, 3, " Preview ");

  const import::TextSpan span = text.SpanOf(header);
  Result<std::string> stored = text.ReadStored(span, kPreviewBytes);
  // A text that cannot be read shows as an empty box, as an empty message does.
  std::string bytes = stored ? *stored : std::string();
  if (bytes.empty()) bytes = " ";
  // The board's own lines at the top are passed over, as the reader hides them.
  std::string top = bytes;
  core::PrepareMessageText(top, text.form());
  const import::KludgeLines kludges = import::ReadKludgeLines(top);
  const auto hidden = std::count(
      top.begin(), top.begin() + static_cast<std::ptrdiff_t>(kludges.byteCount), kLineEnd);
  std::size_t from = 0;
  for (auto k = hidden; k > 0 && from <= bytes.size(); --k) {
    from = std::min(bytes.find(kLineEnd, from), bytes.size()) + 1;
  }
  const bool utf8 = fields && fields->utf8;
  for (int row = kFirstRow; row < kFirstRow + kPreviewLines && from <= bytes.size(); ++row) {
    const std::size_t end = std::min(bytes.find(kLineEnd, from), bytes.size());
    std::string line = bytes.substr(from, end - from);
    from = end + 1;
    core::PrepareMessageText(line, text.form());
    if (utf8) line = platform::Utf8ToCp437(line);
    if (line.empty()) line = " ";
    screen.SetColor(15, 4);
    core::PrintClipped(screen, row, 2, std::string_view(line).substr(0, kPreviewWidth));
  }
  screen.SetWindow(1, platform::Screen::kRows);
}

void PreviewMessage(PrintingContext& ctx, import::ReadingSource source,
                    const base::MainHdrRecord& header,
                    const std::optional<base::WholeFields>& fields) {
  Result<import::MessageTextFile> text =
      import::MessageTextFile::OpenFor(ctx.settings, source, header);
  if (!text) {
    core::ShowMessage(
        ctx.ui, core::BoxStyle::Error,
        "The message text cannot be read:~" + platform::NameForScreen(text.error().message));
    return;
  }
  PreviewMessage(ctx, *text, header, fields);
}

}  // namespace talvo::printing
