// Apache POI on a file with Agile Encryption, for the tests:
//   encrypt PACKAGE PASSWORD OUTPUT: writes PACKAGE protected by POI's Agile
//     Encryption with AES-256 and SHA-512 (its default spin count, 100,000);
//   decrypt FILE PASSWORD OUTPUT: prints the encryption POI finds in FILE, then
//     writes the package it decrypts; exit status 3 when POI refuses the password.
import java.io.File;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import org.apache.poi.poifs.crypt.CipherAlgorithm;
import org.apache.poi.poifs.crypt.Decryptor;
import org.apache.poi.poifs.crypt.EncryptionInfo;
import org.apache.poi.poifs.crypt.EncryptionMode;
import org.apache.poi.poifs.crypt.Encryptor;
import org.apache.poi.poifs.crypt.HashAlgorithm;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;

public class PoiAgile {
  public static void main(String[] args) throws Exception {
    if (args.length != 4) {
      System.err.println("usage: PoiAgile encrypt|decrypt INPUT PASSWORD OUTPUT");
      System.exit(2);
    }
    if (args[0].equals("encrypt")) {
      encrypt(args[1], args[2], args[3]);
    } else {
      decrypt(args[1], args[2], args[3]);
    }
  }

  static void encrypt(String input, String password, String output) throws Exception {
    byte[] plain = Files.readAllBytes(Paths.get(input));
    EncryptionInfo info =
        new EncryptionInfo(EncryptionMode.agile, CipherAlgorithm.aes256, HashAlgorithm.sha512, -1, -1, null);
    Encryptor encryptor = info.getEncryptor();
    encryptor.confirmPassword(password);
    try (POIFSFileSystem fs = new POIFSFileSystem()) {
      try (OutputStream out = encryptor.getDataStream(fs)) {
        out.write(plain);
      }
      try (FileOutputStream out = new FileOutputStream(output)) {
        fs.writeFilesystem(out);
      }
    }
  }

  static void decrypt(String input, String password, String output) throws Exception {
    try (POIFSFileSystem fs = new POIFSFileSystem(new File(input), true)) {
      EncryptionInfo info = new EncryptionInfo(fs);
      System.out.println("mode " + info.getEncryptionMode() + " cipher " + info.getHeader().getCipherAlgorithm()
          + " hash " + info.getHeader().getHashAlgorithm() + " keyBits " + info.getHeader().getKeySize()
          + " spinCount " + info.getVerifier().getSpinCount());
      Decryptor decryptor = Decryptor.getInstance(info);
      if (!decryptor.verifyPassword(password)) {
        System.out.println("password refused");
        System.exit(3);
      }
      try (InputStream in = decryptor.getDataStream(fs)) {
        Files.copy(in, Paths.get(output), StandardCopyOption.REPLACE_EXISTING);
      }
    }
  }
}
