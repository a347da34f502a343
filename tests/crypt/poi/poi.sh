#!/usr/bin/env bash
# Runs PoiAgile.java (Apache POI, Debian's libapache-poi-java) with a cache of
# compiled classes in CACHE. Debian's poi-ooxml-schemas jar holds only a few
# stubs of the generated schema classes, and POI's Agile Encryption needs those
# of the encryption descriptor: they are compiled here, once, from the
# descriptor's schema (encryption.xsd, with its password and certificate key
# encryptors; encryption.xsdconfig names the two encryptedKey elements as POI
# expects) with Debian's XMLBeans.
# Usage: poi.sh CACHE encrypt|decrypt INPUT PASSWORD OUTPUT
# Exit status 77 when POI, XMLBeans or a JDK is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
shift

jars=(poi poi-ooxml poi-ooxml-schemas xmlbeans commons-collections4 commons-compress commons-codec commons-math3)
classpath=
for jar in "${jars[@]}"; do
  [ -f "/usr/share/java/$jar.jar" ] || { echo "poi.sh: /usr/share/java/$jar.jar missing" >&2; exit 77; }
  classpath=$classpath:/usr/share/java/$jar.jar
done
command -v javac >/dev/null || { echo "poi.sh: no javac (a JDK) to compile the schema and PoiAgile.java" >&2; exit 77; }

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one build of the cache at a time
stamp=$(cat "$here"/*.xsd "$here"/encryption.xsdconfig "$here"/PoiAgile.java | sha256sum | cut -c1-16)
if [ ! -f "$cache/$stamp" ]; then
  rm -rf "$cache/classes" "$cache/encryption-schema.jar"
  java -cp /usr/share/java/xmlbeans.jar org.apache.xmlbeans.impl.tool.SchemaCompiler -quiet \
    -out "$cache/encryption-schema.jar" -d "$cache/schema" -src "$cache/schema-src" \
    "$here/encryption.xsd" "$here/password.xsd" "$here/certificate.xsd" "$here/encryption.xsdconfig" >&2
  mkdir -p "$cache/classes"
  javac -nowarn -cp "$cache/encryption-schema.jar$classpath" -d "$cache/classes" "$here/PoiAgile.java"
  touch "$cache/$stamp"
fi
flock -u 9
# The compiled schema first: its classes replace the stubs of the same names.
exec java -cp "$cache/classes:$cache/encryption-schema.jar$classpath" PoiAgile "$@"
