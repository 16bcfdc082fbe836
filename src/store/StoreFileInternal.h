#pragma once
// The two ways of reading and writing the store file, for the store's own code, its
// tests and its benchmark; the program itself calls LoadStore and SaveStore only.
//
// The general way goes through TXMLStore (setters, element tree, writer; reader, tree,
// nodes, getters) and is the reference for every byte written and every value read. The
// direct way writes the same text straight from the state and reads files in exactly that
// layout straight into records; LoadStore and SaveStore use it, and LoadStore hands any
// file that is not in that layout to the general way.
//
// Threads: any, one call per state at a time. Errors: as LoadStore and SaveStore.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"
#include "store/StoreFile.h"

class TXMLStore;

namespace StoreFile {

// The general way, with the file.
void LoadStoreReference(const std::string& storeFolder, THistory& history,
                        std::vector<std::string>& folders, TOptions& options);
void SaveStoreReference(const std::string& storeFolder, const THistory& history,
                        const std::vector<std::string>& folders, const TOptions& options);

// The general way without the file: the setter calls of a save, and the getter calls of a
// load (the store already holds what was read; `options` keeps nothing of its own).
void FillStore(TXMLStore& store, const THistory& history, const std::vector<std::string>& folders,
               const TOptions& options);
void ReadStore(TXMLStore& store, THistory& history, std::vector<std::string>& folders,
               TOptions& options);

// The whole file's text as the general writer produces it for this state, with
// `separator` as the decimal separator of floats.
std::string StoreText(const THistory& history, const std::vector<std::string>& folders,
                      const TOptions& options, char separator);
std::string StoreText(const TSharedHistory& history, const std::vector<std::string>& folders,
                      const TOptions& options, char separator);

// Reads text in exactly the layout StoreText writes. True, with the three results filled
// exactly as the general reader and getters would fill them; false, with the results in
// an unspecified state, at the first byte that differs from that layout.
bool ParseStoreText(std::string_view text, THistory& history, std::vector<std::string>& folders,
                    TOptions& options);

// Gives up to `room` bytes of a text into `buf`; 0 once the text has ended.
using TChunkSource = std::function<std::size_t(char* buf, std::size_t room)>;
// The same reading, with the text coming from `source` in pieces of about `chunk` bytes:
// the same results for the same text, however the source cuts it, with memory for a few
// pieces (or the longest value) instead of the whole text. `size` is how long the text is
// expected to be (only what is reserved for the records depends on it).
bool ParseStoreStream(const TChunkSource& source, std::size_t chunk, std::size_t size,
                      THistory& history, std::vector<std::string>& folders, TOptions& options);

// The general reader and getters' result for any text, holding only what a load reads
// while it reads (memory a small multiple of the text's size, however the text nests).
// The text is released (emptied) once it is read. True when the text's structure is
// broken: it ends inside a tag or with elements open.
bool ReadStoreBounded(std::string& text, const std::string& rootName, THistory& history,
                      std::vector<std::string>& folders, TOptions& options);

}  // namespace StoreFile
