// The reading screens print and preview through their hooks; here those hooks reach the
// program's printing with the parts of the reading context that choose the text file.
#include "app/program.h"
#include "platform/process.h"

namespace talvo::app {

namespace {

// The name of the message's own conference, as the conference list holds it.
std::string ConferenceNameOf(const reading::ReadingContext& ctx, const base::MainHdrRecord& m) {
  const base::ConfListEntry* entry = ctx.conferences.At(ctx.conferences.IndexOf(m.CNUM));
  return entry != nullptr ? entry->CONFNAME : std::string();
}

// Printing with the parts of the reading context and the program's printing state.
printing::PrintingContext PrintingContextFor(reading::ReadingContext& ctx,
                                             printing::PrintingState& state) {
  return printing::PrintingContext{ctx.ui, ctx.files.strings(),           ctx.settings, ctx.clock,
                                   state,  platform::CurrentEnvironment()};
}

}  // namespace

void AttachPrinting(Program& program) {
  program.readingHooks.printMessage = [&program](reading::ReadingContext& ctx,
                                                 const base::MainHdrRecord& message) {
    printing::PrintingContext print = PrintingContextFor(ctx, program.printing);
    return printing::PrintListedMessage(
        print, ctx.reading.source, message, ConferenceNameOf(ctx, message),
        import::LookUpWholeFields(ctx.base, ctx.settings, ctx.reading.source, message));
  };
  program.readingHooks.previewMessage = [&program](reading::ReadingContext& ctx,
                                                   const base::MainHdrRecord& message) {
    printing::PrintingContext print = PrintingContextFor(ctx, program.printing);
    printing::PreviewMessage(
        print, ctx.reading.source, message,
        import::LookUpWholeFields(ctx.base, ctx.settings, ctx.reading.source, message));
  };
}

}  // namespace talvo::app
