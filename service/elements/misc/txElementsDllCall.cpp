/*
 * Carries out a prepared tDllCall through libffi, on whichever thread calls Invoke. Invoke first
 * completes the list arguments, then collects a type and a value address for each C argument,
 * calls the function and copies its result into the block. The Bind functions wrap C++ strings and
 * lists in C structs whose callbacks change the wrapped object directly, so that object must stay
 * in place during the call. Errors are left in Failed and ErrorText for the element to report.
 */
#include "txElementsDllCall.h"

#include <ffi.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "oisdn32.h"

namespace tavrix::service {

namespace {

// A null text empties the value, whatever the length says. Text and length are refreshed because
// assign may move the characters to a new buffer.
void StringSet(tavrix_string* self, const char* text, size_t length) {
    auto* value = static_cast<std::string*>(self->impl);
    value->assign(text ? text : "", text ? length : 0);
    self->text = value->c_str();
    self->length = value->size();
}

int32_t ListCount(const tavrix_list* self) {
    return static_cast<int32_t>(static_cast<const std::vector<std::string>*>(self->impl)->size());
}

const char* ListGet(const tavrix_list* self, int32_t index) {
    const auto* list = static_cast<const std::vector<std::string>*>(self->impl);
    // The negative test has to come first, as the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
    return (*list)[static_cast<size_t>(index)].c_str();
}

void ListClear(tavrix_list* self) { static_cast<std::vector<std::string>*>(self->impl)->clear(); }

// A null text adds an empty string, so the count grows by one either way.
void ListAdd(tavrix_list* self, const char* text) {
    static_cast<std::vector<std::string>*>(self->impl)->emplace_back(text ? text : "");
}

// Library-owned results are copied at once: the library may reuse them on its next call.
constexpr size_t kMaxItems = 1 << 20;

}  // namespace

void BindString(tavrix_string& object, std::string& value) {
    object.impl = &value;
    object.set = StringSet;
    object.text = value.c_str();
    object.length = value.size();
}

void BindList(tavrix_list& object, std::vector<std::string>& value) {
    object.impl = &value;
    object.count = ListCount;
    object.get = ListGet;
    object.clear = ListClear;
    object.add = ListAdd;
}

// Byte 0 holds the length: "abc" becomes 3, 'a', 'b', 'c' and zeros. A text of 300 characters is
// cut to 255, the most the length byte can express.
void PutShort(std::array<unsigned char, 256>& buf, const std::string& value) {
    buf.fill(0);
    const size_t n = std::min<size_t>(value.size(), 255);
    buf[0] = static_cast<unsigned char>(n);
    std::memcpy(buf.data() + 1, value.data(), n);
}

// The length byte is at most 255, so even a value set by the library cannot lead past the 256
// bytes. Zero bytes inside the text are kept.
std::string GetShort(const std::array<unsigned char, 256>& buf) {
    return std::string(reinterpret_cast<const char*>(buf.data()) + 1, buf[0]);
}

namespace {

// What a list argument needs before the call, made from the shared list on the call's thread.
void FromSharedList(tDllArg& a) {
    // Kind 6 is only read, so it keeps the shared list and Invoke points straight into it.
    if (!a.Shared || a.Kind == 6) return;
    if (a.Kind == 7) {
        // A real copy, because the library may change this list while others still share the
        // original.
        a.List = *a.Shared;
    } else {
        int32_t size = 0;
        runtime::BuildWordList(*a.Shared, 100, a.WordMinimum, a.Buf, size);
        // Cuts or extends the buffer to the size reported by BuildWordList, but never below two
        // bytes.
        a.Buf.resize(static_cast<size_t>(std::max(size, 2)), '\0');
    }
    a.Shared.reset();
}

}  // namespace

void tDllCall::Invoke() {
    for (const std::unique_ptr<tDllArg>& a : Args) FromSharedList(*a);
    // A list read by value is let go where the call ran, whichever way it ends.
    struct tLetGo {
        std::vector<std::unique_ptr<tDllArg>>& args;
        ~tLetGo() {
            for (const std::unique_ptr<tDllArg>& a : args) {
                a->Items = {};
                a->Shared.reset();
            }
        }
    } letGo{Args};
    std::vector<ffi_type*> types;
    std::vector<void*> values;
    // libffi takes the address of each argument's value, here the address of this pointer
    // variable, so it must live until ffi_call returns.
    void* hidden = nullptr;
    if (ResultType == 1) hidden = ResultShort.data();
    if (ResultType == 2) {
        BindString(ResultString, ResultText);
        hidden = &ResultString;
    }
    if (hidden) {
        types.push_back(&ffi_type_pointer);
        values.push_back(&hidden);
    }
    // The arguments are prepared in stack-push order (last parameter first); C wants them
    // the other way round.
    for (auto it = Args.rbegin(); it != Args.rend(); ++it) {
        tDllArg& a = **it;
        switch (a.Kind) {
        case 0:
            types.push_back(&ffi_type_sint32);
            // The address lies inside the tDllArg, which Args holds by pointer, so it stays valid
            // while the vectors here grow.
            values.push_back(&a.I32);
            continue;
        case 12:
            types.push_back(&ffi_type_sint64);
            values.push_back(&a.I64);
            continue;
        case 1: a.Pointer = &a.I32; break;
        case 13: a.Pointer = &a.I64; break;
        case 2:
        case 3: a.Pointer = a.Short.data(); break;
        case 4: a.Pointer = a.Text.data(); break;
        case 5:
            BindString(a.StringObject, a.Text);
            a.Pointer = &a.StringObject;
            break;
        case 6:
            a.Items.clear();
            for (const std::string& s : a.Shared ? *a.Shared : a.List) a.Items.push_back(s.c_str());
            // The view is taken only after the loop, since push_back may move the array that items
            // points to.
            a.View.count = static_cast<int32_t>(a.Items.size());
            a.View.items = a.Items.data();
            a.Pointer = &a.View;
            break;
        case 7:
            BindList(a.ListObject, a.List);
            a.Pointer = &a.ListObject;
            break;
        // Kinds 8 to 11 end up here; each passes its raw byte buffer.
        default: a.Pointer = a.Buf.data(); break;
        }
        types.push_back(&ffi_type_pointer);
        values.push_back(&a.Pointer);
    }
    // Stays void for types 1 and 2, whose result comes through the hidden argument, and for an
    // unset type.
    ffi_type* returns = &ffi_type_void;
    if (ResultType == 0) returns = &ffi_type_sint32;
    else if (ResultType == 6) returns = &ffi_type_sint64;
    else if (ResultType >= 3 && ResultType <= 5) returns = &ffi_type_pointer;
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), returns,
                     types.data()) != FFI_OK) {
        Failed = true;
        ErrorText = "der Aufruf kann nicht vorbereitet werden";
        return;
    }
    // Zeroed so that a void call reads back as 0, which is also a null pointer below.
    alignas(16) unsigned char raw[16] = {};
    try {
        ffi_call(&cif, FFI_FN(Function), raw, values.data());
    } catch (const std::exception& e) {
        Failed = true;
        ErrorText = e.what();
        return;
    } catch (...) {
        Failed = true;
        ErrorText = "unbekannte Ausnahme";
        return;
    }
    ffi_arg word = 0;
    std::memcpy(&word, raw, sizeof word);
    // libffi widens a 32-bit result to a full ffi_arg; the cast takes the low half, so -5 stays
    // -5.
    if (ResultType == 0) Result = static_cast<int32_t>(word);
    else Result = static_cast<int64_t>(word);
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(word));
    if (ResultType == 3 && pointer) {
        const auto* view = static_cast<const tavrix_list_view*>(pointer);
        // Stops at 1048576 items even if count is larger. A negative count gives an empty list,
        // and a null entry becomes an empty string so that later items keep their positions.
        for (int32_t i = 0; i < view->count && static_cast<size_t>(i) < kMaxItems; ++i)
            ResultList.emplace_back(view->items && view->items[i] ? view->items[i] : "");
    } else if (ResultType == 4 && pointer) {
        // Copied at once, as the characters belong to the library. After a null pointer ResultText
        // is left untouched.
        ResultText = static_cast<const char*>(pointer);
    } else if (ResultType == 5 && pointer) {
        // Steps from string to string by length plus NUL and ends at the first empty one: "a",
        // NUL, "bc", NUL, NUL gives two items.
        for (const char* p = static_cast<const char*>(pointer); *p && ResultList.size() < kMaxItems;
             p += std::strlen(p) + 1)
            ResultList.emplace_back(p);
    }
}

}  // namespace tavrix::service
