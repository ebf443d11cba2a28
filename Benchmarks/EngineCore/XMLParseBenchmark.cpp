/*
 * Times parsing one generated level document with the engine's XMLDoc and with libxml2, at two
 * sizes. MakeLevel appends sections of 20 objects until the text reaches the requested size. Each
 * benchmark parses once untimed, then parses on every iteration. Each reports bytes per second and
 * the real document size as a counter.
 */
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdint>
#include <random>
#include <string>

#include "HighLevel/XML/XMLDoc.h"

namespace {

using Mirovia::EngineCore::XMLDoc;

// A level description: sections of objects, each with a few params, plus
// the odd comment and text node so both parsers see the usual mix.
std::string MakeLevel(size_t targetBytes) {
  static const char* const kTypes[] = {"Crate", "Door", "Enemy", "Pickup", "Light", "Trigger"};
  static const char* const kParams[] = {"health", "speed", "script", "sound", "colour", "radius"};
  // A fixed seed gives both parsers byte-identical input for a given size.
  std::mt19937 rng(7);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Level name=\"bench&amp;test\" version=\"3\">\n";
  int section = 0;
  // The size is checked only before each section, so the result overshoots targetBytes by less
  // than one section plus the closing tag.
  while (xml.size() < targetBytes) {
    xml += "  <Section id=\"" + std::to_string(section) + "\" name=\"area_" + std::to_string(section) + "\">\n";
    xml += "    <!-- generated section -->\n";
    for (int o = 0; o < 20; ++o) {
      xml += "    <Object type=\"" + std::string(kTypes[rng() % 6]) + "\" x=\"" + std::to_string(rng() % 4096) +
             ".5\" y=\"" + std::to_string(rng() % 4096) + ".25\" rot=\"" + std::to_string(rng() % 360) + "\">\n";
      const int params = 1 + static_cast<int>(rng() % 4);
      for (int p = 0; p < params; ++p) {
        xml += "      <Param name=\"" + std::string(kParams[rng() % 6]) + "\" value=\"" + std::to_string(rng() % 100000) +
               "\"/>\n";
      }
      // Objects 0, 5, 10 and 15 get a Note, so each section has four text nodes with escaped
      // entities.
      if (o % 5 == 0) xml += "      <Note>Spawn &lt;after&gt; intro</Note>\n";
      xml += "    </Object>\n";
    }
    xml += "  </Section>\n";
    ++section;
  }
  xml += "</Level>\n";
  return xml;
}

void BM_XMLParse_Engine(benchmark::State& state) {
  const std::string xml = MakeLevel(static_cast<size_t>(state.range(0)));
  {
    // Untimed first parse: grows the heap once, so a 1-iteration run of a
    // big document doesn't measure page faults.
    XMLDoc warm;
    warm.CreateFromString(xml.c_str());
  }
  for (auto _ : state) {
    XMLDoc doc;
    // A failed parse marks the run as an error and leaves the loop.
    if (!doc.CreateFromString(xml.c_str())) {
      state.SkipWithError("engine parse failed");
      break;
    }
    benchmark::DoNotOptimize(doc.GetRootElement());
  }
  // Uses the generated size, not the argument, since the two differ.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
  state.counters["docBytes"] = static_cast<double>(xml.size());
}

void BM_XMLParse_LibXml2(benchmark::State& state) {
  const std::string xml = MakeLevel(static_cast<size_t>(state.range(0)));
  xmlInitParser();
  // Untimed warm-up parse, freed at once. XML_PARSE_NONET keeps libxml2 from fetching anything
  // over the network.
  xmlFreeDoc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "level.xml", nullptr, XML_PARSE_NONET));
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "level.xml", nullptr, XML_PARSE_NONET);
    if (!doc) {
      state.SkipWithError("libxml2 parse failed");
      break;
    }
    benchmark::DoNotOptimize(xmlDocGetRootElement(doc));
    // Freeing inside the loop times teardown too, like the engine document going out of scope.
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
  state.counters["docBytes"] = static_cast<double>(xml.size());
}

}  // namespace

// A small config-sized document and a level-sized one.
BENCHMARK(BM_XMLParse_Engine)->Arg(20 << 10)->Arg(3 << 19)->Unit(benchmark::kMicrosecond);
// The arguments are 20 << 10 = 20480 bytes and 3 << 19 = 1572864 bytes.
BENCHMARK(BM_XMLParse_LibXml2)->Arg(20 << 10)->Arg(3 << 19)->Unit(benchmark::kMicrosecond);
