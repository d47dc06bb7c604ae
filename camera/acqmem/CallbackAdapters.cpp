/*
 * Carries calls on the module's boundary interfaces to the controller side as numbered callback
 * operations. Each method starts from a zeroed record, names the target object in it, adds the
 * arguments and hands code and record to the stored callback. Answers come back in the same record
 * and are read as soon as the callback returns, so a field the receiver leaves alone reads as
 * null, false or zero. The spooler methods share Record and Send for this; the allocator and
 * listener methods do it inline.
 */
#include "CallbackAdapters.h"

#include <cstring>
#include <type_traits>

namespace {

// Every field set, so no operation reads what its sender left undefined.
AMCallback EmptyRecord() {
  AMCallback record;
  std::memset(&record, 0, sizeof(record));
  return record;
}

}  // namespace

unsigned int TCircBufAllocatorIF::GetCircularBufferSize(unsigned int* mebibytes) {
  AMCallback record = EmptyRecord();
  // The stored pointer must have been made from a TCircularBufferAllocator*: a cast back from
  // void* applies no base-class offset, so the address of a derived object could be wrong.
  record.mAllocator = static_cast<TCircularBufferAllocator*>(mAllocator);
  mCallback(kAMGetCircularBufferSize, &record);
  if (mebibytes != nullptr) *mebibytes = record.mArgument1;
  return 0;
}

const std::atomic<unsigned int>* TCircBufAllocatorIF::GetFramesBegun() {
  AMCallback record = EmptyRecord();
  record.mAllocator = static_cast<TCircularBufferAllocator*>(mAllocator);
  mCallback(kAMGetFramesBegun, &record);
  // The answer is the address of the counter, not its value, so later reads of it need no further
  // callback.
  return static_cast<const std::atomic<unsigned int>*>(record.mData);
}

void TCircBufAllocatorIF::Allocate(unsigned int*& buffer, unsigned int count) {
  AMCallback record = EmptyRecord();
  record.mAllocator = static_cast<TCircularBufferAllocator*>(mAllocator);
  record.mArgument1 = count;
  mCallback(kAMAllocate32, &record);
  // Written whatever the outcome, so a refused request leaves the caller with null and not with
  // its former pointer.
  buffer = record.mBuffer32;
}

void TCircBufAllocatorIF::Allocate(unsigned short*& buffer, unsigned int count) {
  AMCallback record = EmptyRecord();
  record.mAllocator = static_cast<TCircularBufferAllocator*>(mAllocator);
  record.mArgument1 = count;
  mCallback(kAMAllocate16, &record);
  buffer = record.mBuffer16;
}

void TCircBufAllocatorIF::Free(unsigned int* buffer) {
  AMCallback record = EmptyRecord();
  record.mAllocator = static_cast<TCircularBufferAllocator*>(mAllocator);
  record.mBuffer32 = buffer;
  mCallback(kAMFree32, &record);
}

void TCircBufAllocatorIF::Free(unsigned short* buffer) {
  AMCallback record = EmptyRecord();
  record.mAllocator = static_cast<TCircularBufferAllocator*>(mAllocator);
  record.mBuffer16 = buffer;
  mCallback(kAMFree16, &record);
}

void TAcquisitionMemoryStoreListenerIF::NewData(unsigned int image, unsigned int repeat) {
  AMCallback record = EmptyRecord();
  record.mListener = static_cast<TAcquisitionMemoryStoreListener*>(mListener);
  record.mArgument1 = image;
  record.mArgument2 = repeat;
  mCallback(kAMNewData, &record);
}

template <typename T>
AMCallback TSpoolerIF<T>::Record() const {
  AMCallback record = EmptyRecord();
  record.mSpooler = mSpooler;
  // Both widths use the same operation codes and mSpooler carries no type, so the pixel size is
  // what tells them apart.
  record.mPixelBytes = std::is_same_v<T, unsigned short> ? 2 : 4;
  return record;
}

// The record is passed by value: the receiver's answers land in this copy, and the caller sees
// them only in the returned record.
template <typename T>
AMCallback TSpoolerIF<T>::Send(int code, AMCallback record) const {
  mCallback(code, &record);
  return record;
}

template <typename T>
bool TSpoolerIF<T>::Spool(unsigned int image, T* data, unsigned int length) {
  AMCallback record = Record();
  record.mArgument1 = image;
  record.mData = data;
  record.mArgument2 = length;
  return Send(kAMSpool, record).mResult != 0;
}

template <typename T>
bool TSpoolerIF<T>::GetImageSize(unsigned int image, unsigned int& size) {
  AMCallback record = Record();
  record.mArgument1 = image;
  record = Send(kAMGetImageSize, record);
  // Set even when the result is false; mArgument2 went out as zero, so it is then 0 unless the
  // receiver wrote it.
  size = record.mArgument2;
  return record.mResult != 0;
}

template <typename T>
bool TSpoolerIF<T>::IsImageAvailable(unsigned int image) {
  AMCallback record = Record();
  record.mArgument1 = image;
  return Send(kAMIsImageAvailable, record).mResult != 0;
}

template <typename T>
bool TSpoolerIF<T>::Retrieve(unsigned int image, T* data, unsigned int length) {
  AMCallback record = Record();
  record.mArgument1 = image;
  record.mData = data;
  record.mArgument2 = length;
  return Send(kAMRetrieve, record).mResult != 0;
}

template <typename T>
void TSpoolerIF<T>::GetStem(char* stem) {
  if (stem == nullptr) return;
  char own[kAMStemLength] = {};
  AMCallback record = Record();
  record.mStem = own;
  Send(kAMGetStem, record);
  // Ends the text even when the receiver filled the whole buffer, which keeps strlen inside own.
  // Only the text and its zero are copied on, so the caller needs room for at most kAMStemLength
  // characters.
  own[kAMStemLength - 1] = '\0';
  std::memcpy(stem, own, std::strlen(own) + 1);
}

template <typename T>
void TSpoolerIF<T>::Finalise() {
  Send(kAMFinalise, Record());
}

template <typename T>
unsigned int TSpoolerIF<T>::GetNumberAvailable() {
  return Send(kAMGetNumberAvailable, Record()).mArgument1;
}

template <typename T>
void TSpoolerIF<T>::Reset() {
  Send(kAMReset, Record());
}

template class TSpoolerIF<unsigned int>;
template class TSpoolerIF<unsigned short>;
