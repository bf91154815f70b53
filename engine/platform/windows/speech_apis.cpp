/*
 * Implements the Windows speech interfaces over NVDA's client library, JAWS's automation object,
 * UI Automation and SAPI 5. The factory at the end sets up COM on the calling thread and returns a
 * WindowsApis, whose open calls each hand out a backend that owns what it needs, or null. Its
 * presence() runs on another thread, so it uses window lookups, a system flag and the NVDA library
 * rather than COM objects. The NVDA library is the state both threads share, and a mutex guards
 * its loading.
 */
#include "engine/platform/speech_apis.h"

#include <windows.h>

#include <oleauto.h>
#include <sapi.h>
#include <uiautomationcore.h>

#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/native_window.h"
#include "engine/platform/windows/utf16.h"

namespace orvex::platform {

namespace {

// wchar_t has 16 bits on Windows, so the units copy one to one and surrogate pairs survive.
std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::string narrow(const wchar_t* text) { return text == nullptr ? std::string() : windows::narrow(text); }

// An HRESULT as log lines show it: 0x80004005.
std::string hex(HRESULT hr) {
  // The longest result is "0x", eight digits and the terminator, 11 characters.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
  return text;
}

void note(const SpeechApiLog& log, SpeechApiNote level, const std::string& line) {
  if (log) log(level, line);
}

// Returns the folder with its trailing separator, so a file name can be appended directly. Empty
// when the path cannot be read.
std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut off and the length returned equals the buffer size, so only
    // a smaller length is complete. Otherwise the buffer doubles, from 260 to 520 and on.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Owns one reference to a COM object and releases it when destroyed or reset. The constructor
// takes over the caller's reference without adding one, and moving leaves the source empty.
// Calling through an empty pointer is not checked.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  explicit ComPtr(T* raw) : p(raw) {}
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    // Without this test, moving an object onto itself would release its reference and leave it
    // empty.
    if (this != &other) {
      reset();
      p = std::exchange(other.p, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }
  void reset() {
    if (p != nullptr) std::exchange(p, nullptr)->Release();
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  // For calls that return an object through a pointer argument. What was held is released first,
  // so the new pointer cannot overwrite a live reference.
  T** put() {
    reset();
    return &p;
  }
  void** out() { return reinterpret_cast<void**>(put()); }
};

// Owns a BSTR for the length of a call. The UTF-16 constructor passes the length along, so the
// text needs no terminator; the other one reads up to the null.
struct Bstr {
  BSTR value = nullptr;
  explicit Bstr(const std::u16string& text)
      : value(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                static_cast<UINT>(text.size()))) {}
  explicit Bstr(const wchar_t* text) : value(SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(value); }
};

// --- NVDA -------------------------------------------------------------------

// The controller client's exports, as NVDA documents them.
using NvdaNoArgs = unsigned long(__stdcall*)();
using NvdaSpeakText = unsigned long(__stdcall*)(const wchar_t*);

// The function pointers are valid only while the module is loaded. Users therefore share one
// instance through shared_ptr, and the last to let go unloads the DLL.
struct NvdaLibrary {
  HMODULE module = nullptr;
  NvdaNoArgs test_if_running = nullptr;
  NvdaSpeakText speak_text = nullptr;
  NvdaNoArgs cancel_speech = nullptr;
  ~NvdaLibrary() {
    if (module != nullptr) FreeLibrary(module);
  }
};

// Tries each client name in turn and returns the first library that has the three functions
// needed, or null. A file that is absent is passed over without a log line.
std::shared_ptr<NvdaLibrary> load_nvda(const SpeechApiLog& log) {
  const std::wstring folder = executable_folder();
  // A 64-bit game can only load the 64-bit client; the other name fails to
  // load and is skipped.
  for (const wchar_t* file : {L"nvdaControllerClient64.dll", L"nvdaControllerClient.dll"}) {
    const std::wstring path = folder + file;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
      note(log, SpeechApiNote::Debug,
           "speech: " + narrow(file) + " does not load (error " + std::to_string(GetLastError()) + ")");
      continue;
    }
    auto library = std::make_shared<NvdaLibrary>();
    library->module = module;
    library->test_if_running = reinterpret_cast<NvdaNoArgs>(
        reinterpret_cast<void*>(GetProcAddress(module, "nvdaController_testIfRunning")));
    library->speak_text = reinterpret_cast<NvdaSpeakText>(
        reinterpret_cast<void*>(GetProcAddress(module, "nvdaController_speakText")));
    library->cancel_speech = reinterpret_cast<NvdaNoArgs>(
        reinterpret_cast<void*>(GetProcAddress(module, "nvdaController_cancelSpeech")));
    if (library->test_if_running && library->speak_text && library->cancel_speech) {
      note(log, SpeechApiNote::Info, "speech: NVDA's controller client loaded from " + narrow(path.c_str()));
      return library;
    }
    // The library leaves scope after this line, which unloads the DLL before the next name is
    // tried.
    note(log, SpeechApiNote::Warning, "speech: " + narrow(file) + " lacks NVDA's controller functions");
  }
  return nullptr;
}

// Holds a share of the library, so the DLL stays loaded for as long as this backend lives.
class Nvda final : public NvdaApi {
 public:
  explicit Nvda(std::shared_ptr<NvdaLibrary> library) : library_(std::move(library)) {}
  std::uint32_t test_if_running() override { return library_->test_if_running(); }
  std::uint32_t speak_text(const std::u16string& text) override {
    return library_->speak_text(wide(text).c_str());
  }
  std::uint32_t cancel_speech() override { return library_->cancel_speech(); }

 private:
  std::shared_ptr<NvdaLibrary> library_;
};

// --- JAWS -------------------------------------------------------------------

// JAWS's main window: present exactly while JAWS runs.
bool jaws_running() { return FindWindowW(L"JFWUI2", nullptr) != nullptr; }

// Calls the automation object by dispatch ids that open_jaws_object looked up once, so speaking
// needs no name lookup.
class Jaws final : public JawsApi {
 public:
  Jaws(ComPtr<IDispatch> object, DISPID say_string, DISPID stop_speech)
      : object_(std::move(object)), say_string_(say_string), stop_speech_(stop_speech) {}

  bool say_string(const std::u16string& text, bool flush_buffer) override {
    Bstr string(text);
    VARIANT args[2];
    // Arguments go in reverse order.
    VariantInit(&args[0]);
    args[0].vt = VT_BOOL;
    args[0].boolVal = flush_buffer ? VARIANT_TRUE : VARIANT_FALSE;
    VariantInit(&args[1]);
    args[1].vt = VT_BSTR;
    // The variant only borrows the string, which Bstr frees. Clearing args as well would free it
    // twice.
    args[1].bstrVal = string.value;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = object_->Invoke(say_string_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                       &result, nullptr, nullptr);
    // A successful call whose result is not a boolean counts as said; only an explicit false means
    // that JAWS refused the text.
    const bool said = SUCCEEDED(hr) && (result.vt != VT_BOOL || result.boolVal != VARIANT_FALSE);
    VariantClear(&result);
    return said;
  }

  bool stop_speech() override {
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    return SUCCEEDED(object_->Invoke(stop_speech_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                     nullptr, nullptr, nullptr));
  }

 private:
  ComPtr<IDispatch> object_;
  DISPID say_string_;
  DISPID stop_speech_;
};

// Looks for JAWS's window before touching COM, so nothing is created while JAWS is not running.
// Needs COM initialised on the calling thread.
std::unique_ptr<JawsApi> open_jaws_object(const SpeechApiLog& log) {
  if (!jaws_running()) return nullptr;
  CLSID clsid;
  // An unknown ProgID means that JAWS is not registered; this is an ordinary case and is not
  // logged.
  if (FAILED(CLSIDFromProgID(L"FreedomSci.JawsApi", &clsid))) return nullptr;
  ComPtr<IDispatch> object;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.out());
  if (FAILED(hr)) {
    note(log, SpeechApiNote::Debug, "speech: JAWS runs but its automation object does not (" + hex(hr) + ")");
    return nullptr;
  }
  DISPID ids[2];
  const wchar_t* names[2] = {L"SayString", L"StopSpeech"};
  for (int i = 0; i < 2; ++i) {
    auto* name = const_cast<LPOLESTR>(names[i]);
    // Both methods must resolve, or the object is given up: ids[0] is SayString and ids[1] is
    // StopSpeech, the order the constructor expects.
    if (FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &ids[i]))) {
      note(log, SpeechApiNote::Debug, "speech: JAWS's automation object lacks " + narrow(names[i]));
      return nullptr;
    }
  }
  return std::make_unique<Jaws>(std::move(object), ids[0], ids[1]);
}

// --- UI Automation ----------------------------------------------------------

// Declared from Microsoft's documented signatures: the MinGW headers in use
// lack UiaRaiseNotificationEvent, and Windows only has it from 10 1709 on.
using UiaHostProviderFromHwndFn = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using UiaRaiseNotificationEventFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, int kind, int processing,
                                                     BSTR display, BSTR activity);
constexpr int kNotificationKindOther = 4;

struct UiaLibrary {
  HMODULE module = nullptr;
  UiaHostProviderFromHwndFn host_provider = nullptr;
  UiaRaiseNotificationEventFn raise_notification = nullptr;
};

// Leaves either both functions set or both null, so callers need to test only one of them.
UiaLibrary load_uia(const SpeechApiLog& log) {
  UiaLibrary library;
  library.module = LoadLibraryW(L"uiautomationcore.dll");
  if (library.module == nullptr) {
    note(log, SpeechApiNote::Debug, "speech: no uiautomationcore.dll");
    return library;
  }
  library.host_provider = reinterpret_cast<UiaHostProviderFromHwndFn>(
      reinterpret_cast<void*>(GetProcAddress(library.module, "UiaHostProviderFromHwnd")));
  library.raise_notification = reinterpret_cast<UiaRaiseNotificationEventFn>(
      reinterpret_cast<void*>(GetProcAddress(library.module, "UiaRaiseNotificationEvent")));
  if (!library.host_provider || !library.raise_notification) {
    note(log, SpeechApiNote::Debug,
         "speech: UI Automation has no notifications here (before Windows 10 1709, or Wine)");
    library.host_provider = nullptr;
    library.raise_notification = nullptr;
  }
  return library;
}

// A screen reader declares itself through this system flag; UI Automation
// alone cannot tell a screen reader from any other client.
bool screen_reader_flag() {
  BOOL on = FALSE;
  return SystemParametersInfoW(SPI_GETSCREENREADER, 0, &on, 0) && on;
}

class Uia final : public UiaNotifier {
 public:
  Uia(UiaRaiseNotificationEventFn raise, HWND window, ComPtr<IRawElementProviderSimple> provider)
      : raise_(raise), window_(window), provider_(std::move(provider)) {}

  std::int32_t notify(const std::u16string& text, UiaProcessing processing) override {
    // The window can be destroyed after this object was made. E_HANDLE is negative, so the caller
    // sees an ordinary failure.
    if (!IsWindow(window_)) return static_cast<std::int32_t>(E_HANDLE);
    Bstr display(text);
    // One activity for all the game's speech, so "most recent" drops every
    // notification of ours not yet read.
    Bstr activity(L"orvex.speech");
    return raise_(provider_.p, kNotificationKindOther, static_cast<int>(processing), display.value,
                  activity.value);
  }

 private:
  UiaRaiseNotificationEventFn raise_;
  HWND window_;
  ComPtr<IRawElementProviderSimple> provider_;
};

// --- SAPI 5 -----------------------------------------------------------------

constexpr const wchar_t* kVoicesCategory = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";

// Reads one string value, or the key's default value when value_name is null. Empty on failure.
// The returned memory belongs to the caller, hence the copy and the free.
std::wstring token_string(ISpDataKey* key, const wchar_t* value_name) {
  wchar_t* value = nullptr;
  if (FAILED(key->GetStringValue(value_name, &value)) || value == nullptr) return {};
  std::wstring out(value);
  CoTaskMemFree(value);
  return out;
}

// Speaks through one SAPI voice object and keeps the installed voices in two parallel lists,
// tokens_ and ids_. voices() fills both, so call it before current_voice() or set_voice(): until
// then the lists are empty and those two return errors. Each new call to voices() rebuilds the
// lists, so indices from an earlier call may no longer fit.
class Sapi final : public SapiApi {
 public:
  explicit Sapi(ComPtr<ISpVoice> voice) : voice_(std::move(voice)) {}

  std::expected<std::vector<SapiVoice>, std::int32_t> voices() override {
    // Cleared before anything can fail, so after an error no stale index is accepted.
    tokens_.clear();
    ids_.clear();
    ComPtr<ISpObjectTokenCategory> category;
    HRESULT hr = CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL,
                                  IID_ISpObjectTokenCategory, category.out());
    // FALSE means that the category is not created when it does not exist.
    if (SUCCEEDED(hr)) hr = category->SetId(kVoicesCategory, FALSE);
    ComPtr<IEnumSpObjectTokens> tokens;
    if (SUCCEEDED(hr)) hr = category->EnumTokens(nullptr, nullptr, tokens.put());
    if (FAILED(hr)) return std::unexpected(static_cast<std::int32_t>(hr));
    std::vector<SapiVoice> out;
    for (;;) {
      ComPtr<ISpObjectToken> token;
      // Next answers S_FALSE when no token is left, which ends the loop.
      if (tokens->Next(1, token.put(), nullptr) != S_OK) break;
      SapiVoice voice;
      voice.name = narrow(token_string(token.p, nullptr).c_str());
      ComPtr<ISpDataKey> attributes;
      if (SUCCEEDED(token->OpenKey(L"Attributes", attributes.put()))) {
        if (voice.name.empty()) voice.name = narrow(token_string(attributes.p, L"Name").c_str());
        const std::string language = narrow(token_string(attributes.p, L"Language").c_str());
        // "409;9" gives 0x409, which Windows names "en-US". An id that cannot be read or has no
        // locale name leaves the language unset; the voice is still listed.
        if (auto lcid = first_sapi_language_id(language)) {
          wchar_t tag[LOCALE_NAME_MAX_LENGTH];
          if (LCIDToLocaleName(*lcid, tag, LOCALE_NAME_MAX_LENGTH, 0) > 0) voice.language = narrow(tag);
        }
      }
      wchar_t* id = nullptr;
      // A token without an id still gets an empty entry, because ids_[i] must belong to
      // tokens_[i].
      ids_.push_back(SUCCEEDED(token->GetId(&id)) && id ? std::wstring(id) : std::wstring());
      CoTaskMemFree(id);
      // Wine's voice has neither a display name nor a Name attribute: the
      // last part of its registry path names it.
      if (voice.name.empty())
        voice.name = narrow(ids_.back().substr(ids_.back().find_last_of(L'\\') + 1).c_str());
      tokens_.push_back(std::move(token));
      out.push_back(std::move(voice));
    }
    return out;
  }

  std::expected<std::size_t, std::int32_t> current_voice() override {
    ComPtr<ISpObjectToken> token;
    const HRESULT hr = voice_->GetVoice(token.put());
    if (FAILED(hr)) return std::unexpected(static_cast<std::int32_t>(hr));
    wchar_t* id = nullptr;
    if (FAILED(token->GetId(&id)) || id == nullptr) return std::unexpected(static_cast<std::int32_t>(E_FAIL));
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < ids_.size() && !found; ++i) {
      // Voices are matched by token id, a registry path, and case does not matter in those.
      if (_wcsicmp(ids_[i].c_str(), id) == 0) found = i;
    }
    CoTaskMemFree(id);
    // The voice in use may be missing from the last list, for example when voices() has not run;
    // that is an error, not index 0.
    if (!found) return std::unexpected(static_cast<std::int32_t>(E_FAIL));
    return *found;
  }

  std::int32_t set_voice(std::size_t index) override {
    if (index >= tokens_.size()) return static_cast<std::int32_t>(E_INVALIDARG);
    return voice_->SetVoice(tokens_[index].p);
  }

  std::int32_t speak(const std::u16string& text, bool purge) override {
    // Marked as not XML, so that a "<" in the text is spoken as text and not parsed as markup.
    DWORD flags = SPF_ASYNC | SPF_IS_NOT_XML;
    if (purge) flags |= SPF_PURGEBEFORESPEAK;
    // Nothing to say with purge only stops the voice.
    if (text.empty()) return voice_->Speak(nullptr, flags, nullptr);
    const std::wstring string = wide(text);
    return voice_->Speak(string.c_str(), flags, nullptr);
  }

  std::int32_t set_rate(int rate) override { return voice_->SetRate(rate); }
  std::int32_t set_volume(unsigned short volume) override { return voice_->SetVolume(volume); }

 private:
  ComPtr<ISpVoice> voice_;
  std::vector<ComPtr<ISpObjectToken>> tokens_;
  std::vector<std::wstring> ids_;
};

// --- The whole --------------------------------------------------------------

class WindowsApis final : public WindowsSpeechApis {
 public:
  // The flag says whether this object owes COM a CoUninitialize, which must run on the thread that
  // initialised it. Destroy it on the speech thread.
  WindowsApis(bool uninitialize_com, SpeechApiLog log)
      : uninitialize_com_(uninitialize_com), log_(std::move(log)), uia_(load_uia(log_)) {}
  ~WindowsApis() override {
    // Backends holding COM objects are gone by now: the speech thread frees
    // its backend before its provider.
    if (uninitialize_com_) CoUninitialize();
  }

  std::unique_ptr<NvdaApi> open_nvda() override {
    auto library = nvda_library();
    return library ? std::make_unique<Nvda>(std::move(library)) : nullptr;
  }

  std::unique_ptr<JawsApi> open_jaws() override { return open_jaws_object(log_); }

  std::unique_ptr<UiaNotifier> open_uia() override {
    // uia_window() is null when the notification functions are missing, so host_provider can be
    // called below without a test of its own.
    HWND window = uia_window();
    if (window == nullptr || !screen_reader_flag()) return nullptr;
    ComPtr<IRawElementProviderSimple> provider;
    const HRESULT hr = uia_.host_provider(window, provider.put());
    if (FAILED(hr) || !provider) {
      note(log_, SpeechApiNote::Debug, "speech: no UI Automation provider for the window (" + hex(hr) + ")");
      return nullptr;
    }
    return std::make_unique<Uia>(uia_.raise_notification, window, std::move(provider));
  }

  std::unique_ptr<SapiApi> open_sapi() override {
    ComPtr<ISpVoice> voice;
    const HRESULT hr = CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, voice.out());
    if (FAILED(hr)) {
      note(log_, SpeechApiNote::Debug, "speech: no SAPI 5 voice (" + hex(hr) + ")");
      return nullptr;
    }
    return std::make_unique<Sapi>(std::move(voice));
  }

  ScreenReaderPresence presence() override {
    ScreenReaderPresence now;
    // The test returns a Win32 code, so 0 means that NVDA is running. It is called outside the
    // mutex, on a shared copy that keeps the DLL loaded.
    if (auto library = nvda_library()) now.nvda = library->test_if_running() == 0;
    now.jaws = jaws_running();
    now.uia = uia_window() != nullptr && screen_reader_flag();
    return now;
  }

 private:
  // The speech thread and the watcher both need the client library. It is
  // looked for once: the game does not ship it, the player puts it beside
  // the game before starting.
  std::shared_ptr<NvdaLibrary> nvda_library() {
    // Held during loading too, so a second thread waits for the result instead of loading the
    // library again.
    std::lock_guard lock(nvda_mutex_);
    if (!nvda_looked_for_) {
      // Set whatever the outcome, so a failed search is remembered and its log lines are not
      // repeated.
      nvda_looked_for_ = true;
      nvda_ = load_nvda(log_);
    }
    return nvda_;
  }

  // The game window if notifications can be raised from it, else null. It is asked for afresh on
  // each call, since the window may appear later or go away.
  HWND uia_window() const {
    if (!uia_.raise_notification) return nullptr;
    auto* window = static_cast<HWND>(native_window());
    return window != nullptr && IsWindow(window) ? window : nullptr;
  }

  bool uninitialize_com_;
  // Must stay declared before uia_: members are initialised in this order, and load_uia already
  // logs through it.
  SpeechApiLog log_;
  UiaLibrary uia_;  // the module stays loaded for the whole run
  std::mutex nvda_mutex_;
  bool nvda_looked_for_ = false;
  std::shared_ptr<NvdaLibrary> nvda_;
};

}  // namespace

std::unique_ptr<WindowsSpeechApis> make_windows_speech_apis(SpeechApiLog log) {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Another apartment already set up on this thread still serves our calls.
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
    note(log, SpeechApiNote::Warning, "speech: COM unavailable (" + hex(hr) + ")");
    return nullptr;
  }
  // S_OK and S_FALSE both count as an initialisation that must be undone. RPC_E_CHANGED_MODE added
  // none, so the flag is false and the destructor leaves COM alone.
  return std::make_unique<WindowsApis>(SUCCEEDED(hr), std::move(log));
}

}  // namespace orvex::platform
