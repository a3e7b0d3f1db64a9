// The inventory file, written as the printers are recorded: each record's text goes to the file
// as soon as the record is complete, and the record is released, so that what the run holds does
// not grow with the number of printers.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/WinXml.h"
#include "platform/Types.h"
#include "platform/files/WholeFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XmlContainerText;

// What receives the records of a collection run.
class PrinterRecordSink {
public:
    virtual ~PrinterRecordSink() = default;
    // Once, before the first record, when the printers have been enumerated. `inNameOrder` tells
    // whether the records will come in the order of their names.
    virtual void Begin(bool inNameOrder) = 0;
    // One record, complete, under its name in "Printers".
    virtual void Add(const char* name, const PropertySets::PropertySet& record) = 0;
    // A selected printer that could not be recorded, and why.
    virtual void Skipped(const std::u16string& /*printer*/, const std::u16string& /*reason*/) {}
};

// The file holds the document of {"Printers": {name: record, ...}} under the root "PrintersInfo",
// byte for byte the little-endian UTF-16 text of PropertySetToXml of that whole tree. The text
// replaces the file only once it is complete, so a failed or killed run leaves the previous file
// intact, and the file keeps its permissions, owner and group and its place behind a symbolic link
// (WholeFileWriter); no temporary file is left behind. Records that do not come in name order wait
// in a scratch file beside the inventory (deleted when closed) and are put in order at the end.
class InventoryFile final : public PrinterRecordSink {
public:
    explicit InventoryFile(std::u16string fileName);
    ~InventoryFile() override;
    InventoryFile(const InventoryFile&) = delete;
    InventoryFile& operator=(const InventoryFile&) = delete;

    void Begin(bool inNameOrder) override;
    void Add(const char* name, const PropertySets::PropertySet& record) override;

    // Ends the document and puts the file in place. Characters that XML cannot hold are written as
    // U+FFFD, and how many is logged once as a warning. False when the file cannot be created or
    // written (logged); true otherwise, also when the XML could not be generated (logged, and the
    // file is left as it was).
    bool Finish();

    // After Finish returned false: the file's name, what failed and why, as one line's text
    // ("nuvprintersdata.xml: cannot be created: Access denied."); empty otherwise.
    std::u16string FailureText() const;

private:
    // A record's text that waits for its place: where it lies in the scratch file, or its index in
    // m_waitingTexts.
    struct Waiting {
        std::string name;
        std::uint64_t offset;
        std::uint32_t size;
    };
    class ScratchFile;

    // Writes the bytes of a little-endian UTF-16 text to the inventory, counting them.
    void Put(std::u16string_view text);
    void PutWaitingRecords();

    std::u16string m_fileName;
    bool m_comInitialized = false;
    bool m_begun = false;
    std::unique_ptr<XmlContainerText> m_text;
    bool m_generationFailed = false;
    platform::DWORD m_generationError = 0;
    XmlWriteReport m_report;
    platform::WholeFileWriter m_file;
    std::u16string m_failure;         // what could not be done with the file; empty when it was written
    platform::DWORD m_writeError = 0; // and why
    std::uint64_t m_bytes = 0;        // of the text made, whether or not it could be written
    bool m_inNameOrder = true;
    bool m_anyRecord = false; // a record was added
    bool m_anyText = false;   // one of them gave a text
    std::string m_lastName;
    // Records out of name order: their texts in the scratch file, or here where it cannot be made.
    std::unique_ptr<ScratchFile> m_scratch;
    std::vector<Waiting> m_waiting;
    std::vector<std::u16string> m_waitingTexts;
};
