// libFuzzer target for the window's answer decoder: a request of any function, station, registers and
// count, and any bytes taken for its answer. Only an answer that fits its request may change a box, every
// register of a fitting read is accounted for, and nothing crashes. Seeds in tests/fuzz/corpus/answer-fields/.

#include "answer_fields.h"
#include "fuzz_input.h"

#include <cstdlib>

using namespace mv61q;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.Byte();
    const std::uint8_t station = input.Byte();
    const std::uint16_t first = input.Word();
    Request request;
    switch (choice % 3) {
    case 0:
        request = ReadRegisters(station, first, static_cast<std::uint16_t>(input.Byte() % MaxReadCount + 1));
        break;
    case 1:
        request = WriteRegister(station, first, input.Word());
        break;
    default: {
        std::vector<std::uint16_t> values(input.Byte() % 8 + 1);
        for (auto& value : values)
            value = input.Word();
        request = WriteRegisters(station, first, values);
    }
    }
    const Bytes frame(input.data(), input.data() + input.size());
    const Answer answer = CheckAnswer(request, frame);
    if (answer.Fits() && request.IsRead() && answer.registers.size() != request.count)
        std::abort();
    for (const char* decimal : {".", ","}) {
        const auto updates = FieldsOfAnswer(request, answer, decimal);
        if (!answer.Fits() && !updates.empty())
            std::abort(); // a refusal or a broken frame must leave every box as it is
        for (const FieldUpdate& update : updates)
            if (update.what != FieldUpdate::What::Message && update.control.empty())
                std::abort();
    }
    if (answer.status == AnswerStatus::Exception && RefusalWords(answer.exceptionCode).empty())
        std::abort();
    return 0;
}
