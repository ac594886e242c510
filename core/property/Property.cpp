/*
 * Implements the property base with its subscriptions, and the single, range, list and array kinds
 * built on it. Apply decodes a caller's record, tests access, container, type and value, and then
 * stores; the direct setters bypass the record and most of those tests. A stored change normally
 * runs the listeners at once, and their own changes run further listeners before the first call
 * returns. Properties need their owner set before Attach, since sources are found by id through
 * it.
 */
#include "core/property/Property.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/pipeline/ImageSource.h"

// ---- Property ----

Property::Property(uint16_t id, uint16_t access) : id_(id), access_(access) {}

Property::~Property() = default;

// Base answers for kinds that do not hold a given type: getters return zero or an empty string,
// and setters refuse with false.
int32_t Property::GetInt() { return 0; }
bool Property::SetInt(int32_t) { return false; }
int32_t Property::GetDefaultInt() { return 0; }
float Property::GetFloat() { return 0.0f; }
float Property::GetDefaultFloat() { return 0.0f; }
bool Property::SetFloat(float) { return false; }
bool Property::SetDefaultFloat(float) { return false; }
std::string Property::GetString() { return std::string(); }
bool Property::SetString(const std::string&) { return false; }
void Property::OnChanged(uint16_t) {}
void Property::ResetToDefault() {}
// Needs the owner and the source list in place, otherwise nothing is subscribed. Since AddListener
// calls OnChanged for each new subscription, a property with three sources present recomputes
// three times here; attaching again adds and recomputes nothing.
void Property::Attach()
{
    for (size_t i = 0; i < sourceCount_; ++i) {
        AddListener(Lookup(sources_[i]), this);
    }
}

// With no sources the search range is empty and the answer is false.
bool Property::Follows(uint16_t id) const
{
    return std::find(sources_, sources_ + sourceCount_, id) != sources_ + sourceCount_;
}

void Property::AddListener(Property* dependency, Property* listener)
{
    // A dependency the owner does not have simply gives no subscription.
    if (dependency == nullptr || listener == nullptr) {
        return;
    }
    // The list holds plain pointers that are not owned, and a destroyed listener does not remove
    // itself, so lists must be cleared before a stale entry could be notified.
    std::vector<Property*>& list = dependency->listeners_;
    // A duplicate entry would run the listener twice for each change.
    if (std::find(list.begin(), list.end(), listener) != list.end()) {
        return;
    }
    // The entry goes in before the first OnChanged, so that a change the listener causes in the
    // dependency comes back to it as well.
    list.push_back(listener);
    listener->OnChanged(dependency->id_);
}

void Property::NotifyListeners()
{
    // By index: a listener may subscribe further listeners while it runs.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        listeners_[i]->OnChanged(id_);
    }
}

Property* Property::Lookup(uint16_t id) const
{
    return owner_ != nullptr ? owner_->FindProperty(id) : nullptr;
}

// Reads through the virtual GetInt, so a property that refreshes itself on reading does so here.
// One that keeps the base GetInt yields 0 with true, because success means only that the property
// exists.
bool Property::LookupInt(uint16_t id, int32_t* value) const
{
    Property* property = Lookup(id);
    if (property == nullptr) {
        return false;
    }
    *value = property->GetInt();
    return true;
}

// Copying bytes avoids reading or writing the slot through a mismatched type, and leaves the rest
// of a wider slot as the caller had it.
void Property::PutInt32(SIProperty* record, int slot, int32_t value)
{
    std::memcpy(&record->slots[slot], &value, sizeof value);
}

// The float's bit pattern goes in as it is; a plain assignment to the slot would convert the
// number to an integer.
void Property::PutFloat32(SIProperty* record, int slot, float value)
{
    std::memcpy(&record->slots[slot], &value, sizeof value);
}

// Passes an address without what it points to, so the pointed-to storage has to outlive the
// caller's use of the record.
void Property::PutPointer(SIProperty* record, int slot, const void* pointer)
{
    record->slots[slot] = reinterpret_cast<uintptr_t>(pointer);
}

int32_t Property::TakeInt32(const SIProperty* record, int slot)
{
    int32_t value;
    std::memcpy(&value, &record->slots[slot], sizeof value);
    return value;
}

float Property::TakeFloat32(const SIProperty* record, int slot)
{
    float value;
    std::memcpy(&value, &record->slots[slot], sizeof value);
    return value;
}

const void* Property::TakePointer(const SIProperty* record, int slot)
{
    return reinterpret_cast<const void*>(record->slots[slot]);
}

void Property::PutHeader(SIProperty* record, int16_t container, int16_t type) const
{
    record->container = container;
    record->type = type;
    record->access = static_cast<int16_t>(access_);
}

namespace {
// A slot's meaning depends on the container. Single: current, default. Range: minimum, maximum,
// step, default, current. List: count, current, default, items. Array: count, entries. Describe
// and Apply must agree on these positions.
enum { kSlotA = 0, kSlotB, kSlotC, kSlotD, kSlotE };
}

// ---- SingleInt ----

SingleInt::SingleInt(uint16_t id, uint16_t access, int32_t value) : Property(id, access), value_(value) {}

int32_t SingleInt::GetInt() { return value_; }
bool SingleInt::SetInt(int32_t value) { return Store(value); }
int32_t SingleInt::GetDefaultInt() { return value_; }
int16_t SingleInt::GetType() { return SI_TYPE_INT; }

// The value is assigned before the listeners run because they read it back through GetInt. Silence
// on an equal value is what ends cycles of properties that follow each other; the other Store
// methods work the same way.
bool SingleInt::Store(int32_t value)
{
    if (value != value_) {
        value_ = value;
        NotifyListeners();
    }
    return true;
}

// There is no separate default in this kind, so the current value fills both slots.
void SingleInt::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    PutHeader(out, SI_CONTAINER_SINGLE, SI_TYPE_INT);
    PutInt32(out, kSlotA, value_);
    PutInt32(out, kSlotB, value_);
}

bool SingleInt::Apply(const SIProperty* in)
{
    // Writable must come first: it rejects a null record before the container and type are read.
    if (!Writable(in) || in->container != SI_CONTAINER_SINGLE || in->type != SI_TYPE_INT) {
        return false;
    }
    return Store(TakeInt32(in, kSlotA));
}

// ---- SingleBool ----

SingleBool::SingleBool(uint16_t id, uint16_t access, int32_t value)
    : Property(id, access), value_(value), default_(value)
{
}

int32_t SingleBool::GetInt() { return value_; }

bool SingleBool::SetInt(int32_t value)
{
    // Refused before Store, so no listener sees a value other than 0 or 1 from this path.
    if (value != 0 && value != 1) {
        return false;
    }
    return Store(value);
}

int16_t SingleBool::GetType() { return SI_TYPE_BOOL; }

bool SingleBool::Store(int32_t value)
{
    if (value != value_) {
        value_ = value;
        NotifyListeners();
    }
    return true;
}

void SingleBool::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    PutHeader(out, SI_CONTAINER_SINGLE, SI_TYPE_BOOL);
    PutInt32(out, kSlotA, value_);
    PutInt32(out, kSlotB, default_);
}

// The caller must have ruled out a null record. The output is written only on success.
bool SingleBool::Accepts(const SIProperty* in, int32_t* value)
{
    if (in->container != SI_CONTAINER_SINGLE || in->type != SI_TYPE_BOOL) {
        return false;
    }
    const int32_t v = TakeInt32(in, kSlotA);
    if (v != 0 && v != 1) {
        return false;
    }
    *value = v;
    return true;
}

bool SingleBool::Apply(const SIProperty* in)
{
    int32_t value;
    if (!Writable(in) || !Accepts(in, &value)) {
        return false;
    }
    return Store(value);
}

// Unlike Store, this notifies even when the value already was the default.
void SingleBool::ResetToDefault()
{
    value_ = default_;
    NotifyListeners();
}

// ---- SingleString ----

SingleString::SingleString(uint16_t id, uint16_t access, const std::string& text)
    : Property(id, access), text_(text)
{
}

std::string SingleString::GetString() { return text_; }

// A real change may move the text buffer, which ends the life of pointers handed out by Describe;
// an equal value leaves them valid.
bool SingleString::SetString(const std::string& value)
{
    if (value != text_) {
        text_ = value;
        NotifyListeners();
    }
    return true;
}

int16_t SingleString::GetType() { return SI_TYPE_STRING; }

void SingleString::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    PutHeader(out, SI_CONTAINER_SINGLE, SI_TYPE_STRING);
    PutPointer(out, kSlotA, text_.c_str());
    PutPointer(out, kSlotB, text_.c_str());
}

bool SingleString::Apply(const SIProperty* in)
{
    if (!Writable(in) || in->container != SI_CONTAINER_SINGLE || in->type != SI_TYPE_STRING) {
        return false;
    }
    const char* text = static_cast<const char*>(TakePointer(in, kSlotA));
    // Null is refused, whereas an empty string is a valid new value. The text must end in a null
    // character, as its length is not in the record.
    if (text == nullptr) {
        return false;
    }
    // The temporary copy is complete before the property's text is replaced, so a record filled by
    // Describe can be applied back although it points into that very text.
    return SetString(std::string(text));
}

// ---- RangeInt ----

RangeInt::RangeInt(uint16_t id, uint16_t access, int32_t minimum, int32_t maximum, int32_t step,
                   int32_t defaultValue, int32_t current)
    : Property(id, access), min_(minimum), max_(maximum), step_(step > 0 ? step : 1),
      default_(defaultValue), current_(current)
{
}

int32_t RangeInt::GetInt() { return current_; }
bool RangeInt::SetInt(int32_t value) { return Store(value); }
int32_t RangeInt::GetDefaultInt() { return default_; }
int16_t RangeInt::GetType() { return SI_TYPE_INT; }

bool RangeInt::SetDefaultInt(int32_t value)
{
    default_ = value;
    return true;
}

bool RangeInt::Store(int32_t value)
{
    if (value != current_) {
        current_ = value;
        NotifyListeners();
    }
    return true;
}

// Both fields settle before a single notification. If the maximum drops from 5099 to 2549, a
// current value of 3000 becomes 2549; when the maximum grows again the current value stays at
// 2549, since the earlier choice is not remembered.
void RangeInt::Rebound(int32_t maximum)
{
    bool changed = false;
    if (maximum != max_) {
        max_ = maximum;
        changed = true;
    }
    if (current_ > max_) {
        current_ = max_;
        changed = true;
    }
    if (changed) {
        NotifyListeners();
    }
}

void RangeInt::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    PutHeader(out, SI_CONTAINER_RANGE, SI_TYPE_INT);
    PutInt32(out, kSlotA, min_);
    PutInt32(out, kSlotB, max_);
    PutInt32(out, kSlotC, step_);
    PutInt32(out, kSlotD, default_);
    PutInt32(out, kSlotE, current_);
}

// From a range record only the current value in slot E is taken; its limits, step and default are
// ignored, so a caller cannot move the range this way.
bool RangeInt::Accepts(const SIProperty* in, int32_t* value) const
{
    if (in->type != SI_TYPE_INT) {
        return false;
    }
    int32_t v;
    if (in->container == SI_CONTAINER_SINGLE) {
        v = TakeInt32(in, kSlotA);
    } else if (in->container == SI_CONTAINER_RANGE) {
        v = TakeInt32(in, kSlotE);
    } else {
        return false;
    }
    // 64-bit: the distance from the minimum can exceed the int32 range.
    const int64_t offset = static_cast<int64_t>(v) - min_;
    // Steps count from the minimum, not from 0: with minimum 10 and step 4, 18 is accepted (8 % 4
    // = 0) and 20 refused (10 % 4 = 2). The constructor keeps the step at 1 or more, so the
    // remainder cannot divide by zero.
    if (v < min_ || v > max_ || offset % step_ != 0) {
        return false;
    }
    *value = v;
    return true;
}

bool RangeInt::Apply(const SIProperty* in)
{
    int32_t value;
    if (!Writable(in) || !Accepts(in, &value)) {
        return false;
    }
    return Store(value);
}

// Takes the default without comparing it with the limits, and notifies even if nothing changed.
void RangeInt::ResetToDefault()
{
    current_ = default_;
    NotifyListeners();
}

// ---- RangeFloat ----

RangeFloat::RangeFloat(uint16_t id, uint16_t access, float minimum, float maximum, float step,
                       float defaultValue, float current)
    : Property(id, access), min_(minimum), max_(maximum), step_(step), default_(defaultValue),
      current_(current)
{
}

float RangeFloat::GetFloat() { return current_; }
float RangeFloat::GetDefaultFloat() { return default_; }
int16_t RangeFloat::GetType() { return SI_TYPE_FLOAT; }

bool RangeFloat::SetDefaultFloat(float value)
{
    default_ = value;
    return true;
}

float RangeFloat::Snap(float value) const
{
    // Nearest step counted from the minimum, ties upward; without a usable step nothing moves.
    if (!(step_ > 0.0f)) {
        return value;
    }
    const double h = static_cast<double>(step_) * 0.5;
    // Adding half a step before truncating rounds to the nearest: with minimum 0.5 and step 0.25,
    // 1.15 gives 0.775 / 0.25 = 3.1, so 3 steps and 1.25. Truncation goes toward zero, which would
    // pull values far below the minimum up to it; both callers test for that first.
    const double steps = std::trunc((static_cast<double>(value) + h - min_) / step_);
    return static_cast<float>(steps * step_ + min_);
}

bool RangeFloat::SetFloat(float value)
{
    const float h = step_ * 0.5f;
    // With minimum 0.5 and step 0.25, 0.4 snaps to 0.5, but 0.2 lies more than half a step below
    // and is stored as given.
    if (static_cast<double>(value) + h >= min_) {
        value = Snap(value);
    }
    return Store(value);
}

bool RangeFloat::Store(float value)
{
    if (!(value == current_)) {
        current_ = value;
        NotifyListeners();
    }
    return true;
}

void RangeFloat::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    PutHeader(out, SI_CONTAINER_RANGE, SI_TYPE_FLOAT);
    PutFloat32(out, kSlotA, min_);
    PutFloat32(out, kSlotB, max_);
    PutFloat32(out, kSlotC, step_);
    PutFloat32(out, kSlotD, default_);
    PutFloat32(out, kSlotE, current_);
}

bool RangeFloat::Apply(const SIProperty* in)
{
    if (!Writable(in) || in->type != SI_TYPE_FLOAT) {
        return false;
    }
    float value;
    if (in->container == SI_CONTAINER_SINGLE) {
        value = TakeFloat32(in, kSlotA);
    } else if (in->container == SI_CONTAINER_RANGE) {
        value = TakeFloat32(in, kSlotE);
    } else {
        return false;
    }
    const double h = static_cast<double>(step_) * 0.5;
    // Clamping after the snap matters when the range is not a whole number of steps: from 0 to 1
    // by 0.3, a request of 1.1 snaps to 1.2 and is brought back to 1. A request of 1.2 fails this
    // test, stays unsnapped and is refused below.
    if (value + h >= min_ && value - h <= max_) {
        value = std::min(std::max(Snap(value), min_), max_);
    }
    // NaN fails here too.
    if (!(value >= min_ && value <= max_)) {
        return false;
    }
    return Store(value);
}

void RangeFloat::ResetToDefault()
{
    current_ = default_;
    NotifyListeners();
}

// ---- ListInt ----

ListInt::ListInt(uint16_t id, uint16_t access, const int32_t* items, int32_t count, int32_t defaultValue)
    : Property(id, access), items_(items), count_(items != nullptr && count > 0 ? count : 0),
      default_(defaultValue), current_(defaultValue)
{
}

int32_t ListInt::GetInt() { return current_; }
bool ListInt::SetInt(int32_t value) { return Store(value); }
int32_t ListInt::GetDefaultInt() { return default_; }
int16_t ListInt::GetType() { return SI_TYPE_INT; }

// A null or empty item array has count 0, so nothing is contained and Apply refuses whatever value
// is asked for.
bool ListInt::Contains(int32_t value) const
{
    return std::find(items_, items_ + count_, value) != items_ + count_;
}

// Membership is not tested here, which lets a value copied from another property stand even if the
// list lacks it.
bool ListInt::Store(int32_t value)
{
    if (value != current_) {
        current_ = value;
        NotifyListeners();
    }
    return true;
}

void ListInt::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    PutHeader(out, SI_CONTAINER_LIST, SI_TYPE_INT);
    PutInt32(out, kSlotA, count_);
    PutInt32(out, kSlotB, current_);
    PutInt32(out, kSlotC, default_);
    PutPointer(out, kSlotD, items_);
}

// A list record carries the choice in slot B and a single record in slot A. The record's own items
// and count are not consulted; the choice is checked against this property's list.
bool ListInt::Apply(const SIProperty* in)
{
    if (!Writable(in) || in->type != SI_TYPE_INT) {
        return false;
    }
    int32_t value;
    if (in->container == SI_CONTAINER_SINGLE) {
        value = TakeInt32(in, kSlotA);
    } else if (in->container == SI_CONTAINER_LIST) {
        value = TakeInt32(in, kSlotB);
    } else {
        return false;
    }
    if (!Contains(value)) {
        return false;
    }
    return Store(value);
}

void ListInt::ResetToDefault()
{
    current_ = default_;
    NotifyListeners();
}

// ---- ArrayUnsignedShort ----

ArrayUnsignedShort::ArrayUnsignedShort(uint16_t id, uint16_t access) : Property(id, access) {}

int16_t ArrayUnsignedShort::GetType() { return SI_TYPE_UINT16; }

void ArrayUnsignedShort::Describe(SIProperty* out)
{
    if (out == nullptr) {
        return;
    }
    PutHeader(out, SI_CONTAINER_ARRAY, SI_TYPE_UINT16);
    PutInt32(out, kSlotA, static_cast<int32_t>(table_.size()));
    // An empty table is described as null explicitly, because data() of an empty vector need not
    // be null.
    PutPointer(out, kSlotB, table_.empty() ? nullptr : table_.data());
}

bool ArrayUnsignedShort::Apply(const SIProperty* in)
{
    if (!Writable(in) || in->container != SI_CONTAINER_ARRAY || in->type != SI_TYPE_UINT16) {
        return false;
    }
    const int32_t count = TakeInt32(in, kSlotA);
    // A count of 0 empties the table and succeeds before the entries pointer is looked at, so that
    // pointer may be null or unset.
    if (count == 0) {
        table_.clear();
        return true;
    }
    const uint16_t* entries = static_cast<const uint16_t*>(TakePointer(in, kSlotB));
    // Partial tables are refused. The real length behind the pointer cannot be measured, so the
    // stated count has to vouch for 256 readable entries.
    if (count != static_cast<int32_t>(kEntries) || entries == nullptr) {
        return false;
    }
    table_.assign(entries, entries + kEntries);
    return true;
}

// Listeners are told even if the table was already empty.
void ArrayUnsignedShort::ResetToDefault()
{
    table_.clear();
    NotifyListeners();
}
