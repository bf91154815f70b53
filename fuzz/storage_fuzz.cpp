// The save document reader on arbitrary bytes, read both from memory and
// from a file. Whatever it accepts must write out and read back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/storage.h"
#include "fuzz/fuzz_support.h"

using orvex::storage::Json;
using orvex::storage::parse_document;
using orvex::storage::serialise_document;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static orvex::fuzz::ScratchFile scratch("save.json");
  const std::string_view bytes = orvex::fuzz::as_text(data, size);

  const Json document = parse_document(bytes);
  ORVEX_FUZZ_CHECK(document.is_object());

  // The reader only keeps valid UTF-8, so writing cannot fail, and the
  // written form is a fixed point: reading it and writing again gives it back.
  const std::string written = serialise_document(document);
  const Json reread = parse_document(written);
  ORVEX_FUZZ_CHECK(reread.size() == document.size());
  ORVEX_FUZZ_CHECK(serialise_document(reread) == written);

  const auto storage = orvex::storage::Storage::open_file(scratch.write(bytes));
  ORVEX_FUZZ_CHECK(!storage.dirty());
  ORVEX_FUZZ_CHECK(storage.document() == document);
  return 0;
}
