/*
 * Gives the AI model tests a kernel home where script and XML template resources can be created,
 * path helpers that follow the resource layout under that home, and a way to write model files by
 * running an embedded python3 builder. ModelHome saves the factory's script and XML template
 * creators, installs its own, and puts the saved ones back on destruction, so nested homes must
 * end in reverse order for the first saved creators to return. Models come back as ModelPtr, whose
 * deleter calls Release, whether made directly by MakeModel or loaded through the resource factory
 * by GetModel. BuildModelFiles writes the builder source to a scratch file, runs it with name=path
 * arguments and removes it.
 */
#pragma once

// Shared helpers of the AI model tests: a kernel in a scratch home with the
// model, script and XML template kinds creatable, model files written by an
// independent builder (Debian's python3, struct-packed bytes), and a few
// compiled models registered for binding.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/Scripting/Script.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"

namespace AIModelTestSupport {

using namespace Mirovia::EngineCore;

// Releases its reference when it goes, so that a failed assertion leaks nothing.
struct ReleaseResource {
  void operator()(Resource* resource) const {
    // A null pointer is skipped, so an empty ModelPtr from a failed MakeModel or a missing
    // resource destroys without a call.
    if (resource) resource->Release();
  }
};
using ModelPtr = std::unique_ptr<AIModel, ReleaseResource>;

// A new empty model of that name, outside the factory.
inline ModelPtr MakeModel(const char* name) {
  Resource* resource = nullptr;
  // Failure gives an empty pointer rather than an assertion, so callers must check it before use.
  if (!AIModel::Create(resource)) return ModelPtr();
  resource->SetName(String(name));
  // The reference obtained from Create passes to the ModelPtr, which releases it when it goes.
  return ModelPtr(static_cast<AIModel*>(resource));
}

// GameTestSupport's kernel home plus the kinds a model's members need.
class ModelHome : public GameTestSupport::KernelHome {
 public:
  explicit ModelHome(int32_t clientFlag = 1) : KernelHome(clientFlag) {
    // The creators in place now are read before being overwritten so the destructor can restore
    // them; a kind with none saves and later restores nullptr as it was.
    previousScript_ = ResourceFactory::GetKind(ResourceType::kScript);
    previousXML_ = ResourceFactory::GetKind(ResourceType::kXMLTemplate);
    ResourceFactory::RegisterKind(ResourceType::kScript, &Script::Create);
    ResourceFactory::RegisterKind(ResourceType::kXMLTemplate, &XMLTemplate::CreateResource);
  }
  ~ModelHome() {
    // Runs before KernelHome's destructor, since a derived destructor body always precedes its
    // base's.
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    ResourceFactory::RegisterKind(ResourceType::kScript, previousScript_);
    ResourceFactory::RegisterKind(ResourceType::kXMLTemplate, previousXML_);
  }

  // Where a resource of the type and name lives: the name's directory part,
  // "Resources/", the type's folder, the file part and the extension.
  std::string ResourcePath(uint32_t type, const std::string& name) const {
    // rfind takes the last slash, so "a/b/Door" splits into directory "a/b/" and file "Door",
    // giving Home() + "a/b/Resources/" + the type's folder + "Door." + extension; a name with no
    // slash has an empty directory part.
    const size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    // Nothing is placed between the type's folder and the file part, so any separator must come
    // from GetDirectory; the extension is the type's first, at index 0.
    return Home() + directory + "Resources/" + ResourceType::GetDirectory(type) + file + "." +
           ResourceType::GetExtension(type, 0);
  }
  // The same layout with the AI model type, so it names the file GetModel would load.
  std::string ModelPath(const std::string& name) const { return ResourcePath(ResourceType::kAIModel, name); }

  // Loads through the factory.
  ModelPtr GetModel(const std::string& name) {
    // A null result from the factory gives an empty ModelPtr.
    Resource* resource =
        Kernel::GetInstance()->GetResourceFactory()->GetResource(ResourceType::kAIModel, String(name.c_str()), false);
    return ModelPtr(static_cast<AIModel*>(resource));
  }
  // Creates the folder a model of that name is saved into.
  void MakeModelDirectory(const std::string& name) const {
    // Makes every missing parent folder of the model path; this overload of create_directories
    // throws on a filesystem error instead of returning.
    std::filesystem::create_directories(std::filesystem::path(ModelPath(name)).parent_path());
  }

 private:
  // Creators in place before construction, handed back to the factory by the destructor.
  ResourceFactory::CreateFunction previousScript_ = nullptr;
  ResourceFactory::CreateFunction previousXML_ = nullptr;
};

// Writes model files of every version from one description, independently
// of the engine's File. Files: "<name>.aim" paths given on the command line
// as name=path pairs, each name one of the builder's models.
inline const char* kBuilderSource = R"PY(
import struct, sys

def i32(v): return struct.pack('<i', v)
def u8(v): return struct.pack('<B', v)
def f32(v): return struct.pack('<f', v)
def s(t):
    b = t.encode('latin-1')
    return struct.pack('<I', len(b)) + b
def sec(b): return struct.pack('<I', len(b)) + b
def lst(entries): return i32(len(entries)) + b''.join(sec(e) for e in entries)
def header(v): return s('BwX') + u8(v)

# Values in the engine's own value file form (type byte, then payload).
def vnum(x): return u8(1) + f32(x)
def vstr(t): return u8(2) + s(t)
def vbool(b): return u8(3) + u8(1 if b else 0)
def vtab(elements): return u8(4) + i32(len(elements)) + b''.join(sec(e) for e in elements)

def default(v, kind, value):
    if kind == 1: return f32(value)
    if kind == 2: return s(value)
    if kind == 3: return u8(1 if value else 0)
    if kind == 4: return (i32(len(value)) + b''.join(sec(e) for e in value)) if v >= 6 else b''
    if kind == 6: return i32(123 if value is None else value)
    if kind == 7: return s(value) if v >= 8 else b''
    return b''

def var(v, name, kind, text_a, value=None, byte_a=0, byte_b=0, text_b=''):
    b = s(name) + i32(kind) + s(text_a) + default(v, kind, value)
    if v >= 7: b += u8(byte_a) + u8(byte_b) + s(text_b)
    return b

def modern(v, variables, functions, states, initial, handlers, word):
    out = header(v) + i32(word)
    out += lst([var(v, *x) for x in variables])
    out += lst([s(n) for n in functions])
    out += lst([s(n) + (u8(f) if v >= 9 else b'') for n, f in states]) + s(initial)
    out += lst([s(n) + u8(f) for n, f in handlers])
    return out

RICH_TABLE = [vnum(1.0), vstr('x'), vtab([vbool(True)])]

def rich(v):
    variables = [
        ('nScore', 1, 'attrA', 5.5, 1, 2, 'attrB'),
        ('sName', 2, '', 'hero'),
        ('bAlive', 3, '', True),
        ('tItems', 4, '', RICH_TABLE),
        ('oTarget', 5, ''),
        ('htMap', 6, ''),
        ('xmlDoc', 7, '', '<root a="1"><child/></root>'),
        ('xmlRef', 7, '', 'settings'),
        ('nScore', 1, 'dup', 9.0),
        ('zOdd', 9, 'odd'),
    ]
    if v >= 5:
        return modern(v, variables, ['fnA', 'fnB', 'fnA'], [('stIdle', 5), ('stRun', 2), ('stIdle', 7)], 'stRun',
                      [('onInit', 4), ('onAttack', 2), ('onInit', 0)], -1582119980)
    # Two-part layout of versions 0 to 4.
    def lvar(name, kind, text_a, value=None):
        b = s(name) + i32(kind) + s(text_a) + u8(0xEE)
        if kind == 1: b += f32(value)
        if kind == 2: b += s(value)
        if kind == 3: b += u8(1 if value else 0)
        return b
    old = [s('old')] if v <= 1 else []
    out = header(v) + (i32(-1582119980) if v == 4 else b'')
    out += lst([lvar('nScore', 1, 'attrA', 5.5), lvar('sName', 2, '', 'hero'), lvar('bAlive', 3, '', True),
                lvar('tItems', 4, ''), lvar('oTarget', 5, '')])
    out += lst([s('fnA') + u8(0xEE) + b''.join(old)])
    out += lst([s(n) + b''.join(old * 4) for n in ('stIdle', 'stRun')]) + s('stRun')
    out += lst([lvar('nScore', 1, 'dup', 9.0), lvar('nExtra', 1, '', 7.0)])
    out += lst([s(n) + b''.join(old) for n in ('fnB', 'fnA')])
    out += lst([s(n) + b''.join(old) + (u8(f) if v >= 3 else b'') for n, f in (('onInit', 4), ('onAttack', 6))])
    return out

# Entries in the engine's table order (length, then bytes) so that Save gives
# these very bytes back.
def order(entries): return sorted(entries, key=lambda e: (len(e[0]), e[0].encode('latin-1')))

def clean():
    variables = order([
        ('nScore', 1, 'attrA', 5.5, 1, 2, 'attrB'),
        ('sName', 2, 'who', 'hero', 0, 7, ''),
        ('bAlive', 3, '', True),
        ('bDead', 3, '', False),
        ('tItems', 4, '', RICH_TABLE, 3, 0, 'list'),
        ('oTarget', 5, ''),
        ('htMap', 6, '', 0),
        ('xmlRef', 7, '', 'settings'),
        ('xmlNone', 7, '', ''),
        ('vNil', 0, 'nil'),
    ])
    return modern(10, variables, [n for n, in order([('fnB',), ('fnA',), ('fnLong',)])],
                 order([('stIdle', 5), ('stRun', 2), ('stA', 0)]), 'stRun',
                 order([('onInit', 4), ('onAttack', 2), ('onEnterFrame', 0)]), 0x1234)

def door():
    return modern(10, [('sLabel', 1, '', 5.0), ('nKeep', 1, '', 3.0)], ['open'], [('stClosed', 0), ('stOld', 0)],
                  'stClosed', [('onInit', 6), ('onAttack', 0)], 0)

def truncated():
    return header(10) + i32(7) + i32(0x7FFFFFFF)

def huge_table():
    return header(10) + i32(0) + i32(1) + sec(s('tBig') + i32(4) + s('') + i32(0x7FFFFFFF))

def no_initial():
    return modern(10, [], [], [('stA', 0)], 'stGone', [], 0)

BUILDERS = {'clean': clean, 'door': door, 'truncated': truncated, 'huge_table': huge_table, 'no_initial': no_initial}
for arg in sys.argv[1:]:
    name, path = arg.split('=', 1)
    data = rich(int(name[4:])) if name.startswith('rich') else BUILDERS[name]()
    with open(path, 'wb') as f: f.write(data)
)PY";

// Runs the builder; every pair is {builder model, destination path}.
inline bool BuildModelFiles(const std::string& scratch, const std::vector<std::pair<std::string, std::string>>& files) {
  // The scratch directory is joined without a separator, so it must end with one; the process id
  // keeps test processes sharing that directory from overwriting each other's builder.
  const std::string script = scratch + "aim_builder_" + std::to_string(getpid()) + ".py";
  {
    // Binary mode writes the source bytes unchanged.
    FILE* f = std::fopen(script.c_str(), "wb");
    if (!f) return false;
    std::fputs(kBuilderSource, f);
    std::fclose(f);
  }
  // Each argument is wrapped in single quotes for the shell, so script names and paths must not
  // contain a single quote.
  std::string command = "/usr/bin/python3 '" + script + "'";
  for (const auto& file : files) {
    // Destination folders are made here because the builder only opens files and never creates
    // directories.
    std::filesystem::create_directories(std::filesystem::path(file.second).parent_path());
    // The builder splits each argument at its first '='; a name starting with "rich" selects the
    // rich layout of the version after those four characters, so "rich7" writes version 7, and any
    // other name must be one of its BUILDERS keys.
    command += " '" + file.first + "=" + file.second + "'";
  }
  // The builder packs little-endian values with struct: strings as a u32 length then latin-1
  // bytes, lists as an i32 count of u32-length-prefixed sections, and some fields only from the
  // versions it tests for, such as the state flag byte from version 9. A non-zero status,
  // including a Python error from an unknown name, counts as failure.
  const int status = std::system(command.c_str());
  // The script file is removed whether or not the run succeeded.
  std::remove(script.c_str());
  return status == 0;
}

}  // namespace AIModelTestSupport
