#pragma once

#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// The resource of an XML file (type 6): its raw text, loaded once and
// shared. It is not parsed on load; every document made from it parses the
// text on its own (XMLObject::CreateFromTemplate).
class XMLTemplate : public Resource {
 public:
  // The factory's Create for type 6: a new empty template from the AI
  // memory category with one reference, or null after logging the failure.
  static XMLTemplate* Create();
  // The same in the resource factory's form.
  static bool CreateResource(Resource*& out);

  void Release() override;

  // Reads the whole file as text. Always succeeds: a missing file leaves
  // the text as it was, without a message.
  bool Load() override;
  // Empties the text, then loads.
  bool Reload() override;
  // Writes the text back; false (with a warning) when the file cannot be
  // opened.
  bool Save() override;

  const String& GetText() const { return text_; }
  void SetText(const String& text) { text_ = text; }

 private:
  friend class RefCounter;

  XMLTemplate();
  ~XMLTemplate() override;

  String text_;
};

}  // namespace EngineCore
}  // namespace Mirovia
