"""Checks the program's Windows manifest: CheckWindowsManifest.py MANIFEST FILE_VERSION.

Windows ignores a setting whose element sits in the wrong namespace, silently, so the check
reads the manifest as XML and finds each element by its namespace.
"""
import sys
import xml.etree.ElementTree as ET

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
WS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


def main():
    path, version = sys.argv[1], sys.argv[2]
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as e:
        return f"{path}: {e}"
    if root.tag != f"{{{ASM_V1}}}assembly":
        return f"the root element is {root.tag}, not assembly"

    problems = []
    ident = root.find(f"{{{ASM_V1}}}assemblyIdentity")
    if ident is None or ident.get("version") != version:
        problems.append(f"assemblyIdentity should carry the version {version}")

    controls = [
        a for a in root.iterfind(f".//{{{ASM_V1}}}dependentAssembly/{{{ASM_V1}}}assemblyIdentity")
        if a.get("name") == "Microsoft.Windows.Common-Controls"
    ]
    if not controls or not controls[0].get("version", "").startswith("6."):
        problems.append("no dependency on version 6 of the common controls")

    level = root.find(f".//{{{ASM_V3}}}requestedExecutionLevel")
    if level is None or level.get("level") != "asInvoker":
        problems.append("requestedExecutionLevel is not asInvoker")

    aware = root.find(f".//{{{ASM_V3}}}windowsSettings/{{{WS_2005}}}dpiAware")
    if aware is None or aware.text.strip().lower() != "true/pm":
        problems.append("dpiAware (2005 settings) is not true/pm")
    awareness = root.find(f".//{{{ASM_V3}}}windowsSettings/{{{WS_2016}}}dpiAwareness")
    if awareness is None or "permonitorv2" not in awareness.text.lower():
        problems.append("dpiAwareness (2016 settings) does not ask for PerMonitorV2")

    return "\n".join(problems) or None


if __name__ == "__main__":
    sys.exit(main())
