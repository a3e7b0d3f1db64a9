// The exceptions of the persistence layer, and the check that raises them.
//
// Every COM and registry call of the persistence layer passes its result to CheckComResult, which
// writes a diagnostic line to the debugger output when the result is a failure, and then to
// ThrowComError, which raises the failure as a CSException::PtrT<CSWin32Exception>. Exceptions are
// thrown and caught as owning handles by value; a handle hands its object on when copied, so the
// catch clause that receives it is its only owner.
#pragma once

#include "platform/Types.h"
#include "platform/com/HResult.h"

#include <cstdint>

class CSException;
template <class T> class CSExceptionPtr;

class CSException {
public:
    using Ptr = CSExceptionPtr<CSException>;
    template <class T> using PtrT = CSExceptionPtr<T>;

    // A value the exception may carry for callers that ask; 0 unless a class says otherwise.
    virtual platform::DWORD QueryValue() const = 0;
    // Deletes the object; the owning handle calls it.
    virtual void Delete() = 0;
    virtual ~CSException() = default;
};

class CSSystemException : public CSException {
public:
    using BaseType = CSException;
};

class CSWin32Exception : public CSSystemException {
public:
    using BaseType = CSSystemException;

    explicit CSWin32Exception(platform::HRESULT result) : m_result(result) {}
    platform::DWORD QueryValue() const override { return 0; }
    void Delete() override { delete this; }
    platform::HRESULT GetResult() const { return m_result; }

private:
    platform::HRESULT m_result;
};

// The owning handle of the family's root. Copying moves the object; the source is left empty.
template <> class CSExceptionPtr<CSException> {
public:
    explicit CSExceptionPtr(CSException* object = nullptr) : m_object(object) {}
    CSExceptionPtr(const CSExceptionPtr& other) : m_object(other.m_object) { other.m_object = nullptr; }
    CSExceptionPtr& operator=(const CSExceptionPtr& other) {
        if (this != &other) {
            Reset();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }
    ~CSExceptionPtr() { Reset(); }

    CSException* Get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void Reset() {
        if (m_object) {
            CSException* object = m_object;
            m_object = nullptr;
            object->Delete();
        }
    }

private:
    mutable CSException* m_object;
};

// The typed handle: PtrT of a class derives from PtrT of its base, so a handle can be caught as
// any of its bases.
template <class T> class CSExceptionPtr : public CSExceptionPtr<typename T::BaseType> {
public:
    explicit CSExceptionPtr(T* object = nullptr) : CSExceptionPtr<typename T::BaseType>(object) {}
    T* Get() const { return static_cast<T*>(CSExceptionPtr<CSException>::Get()); }
    T* operator->() const { return Get(); }
};

// CheckComResult's work for a failed result: writes the diagnostic line and returns `result`.
platform::HRESULT ReportComFailure(const char* message, platform::HRESULT result, const char* sourceFile,
                                   int line);

// Writes "<file>(<line>) : <message> <result> [<text>]" to the debugger output when `result` is a
// failure; the thread's last error is left as it was. Returns `result`. Every DOM call of the XML
// form passes through here, so the test for success is inline.
inline platform::HRESULT CheckComResult(const char* message, platform::HRESULT result, const char* sourceFile,
                                        int line) {
    return result >= 0 ? result : ReportComFailure(message, result, sourceFile, line);
}

// ThrowComError's work for a failed result.
[[noreturn]] void RaiseComError(platform::HRESULT result);

// Raises CSException::PtrT<CSWin32Exception> holding `result` when it is a failure.
inline void ThrowComError(platform::HRESULT result) {
    if (result < 0)
        RaiseComError(result);
}

// Checks and raises the result of one COM or registry call, naming the place of the call.
#define CHECK_COM_CALL(call) ThrowComError(CheckComResult("COM Error", (call), __FILE_NAME__, __LINE__))
