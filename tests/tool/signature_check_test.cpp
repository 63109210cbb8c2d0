// The package signature check against the published Ed25519 test vectors
// (RFC 8032, section 7.1): the same answers from OpenSSL on Linux and from
// libsodium on Windows.
#include <QtTest>

#include "package_signature.h"

class SignatureCheckTest : public QObject {
    Q_OBJECT

private slots:
    void vectors_data() {
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        QTest::addRow("empty message")
            << QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
            << QByteArray()
            << QByteArray("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                          "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
        QTest::addRow("one byte")
            << QByteArray("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
            << QByteArray("72")
            << QByteArray("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                          "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    }

    void vectors() {
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        const QByteArray key = publicKeyFromHex(QString::fromLatin1(publicKey));
        const QByteArray data = QByteArray::fromHex(message);
        const QByteArray sig = QByteArray::fromHex(signature);
        QVERIFY(verifyPackageSignature(data, sig, key));

        // Any changed bit, in the message, the signature or the key, is refused.
        QByteArray longer = data + 'x';
        QVERIFY(!verifyPackageSignature(longer, sig, key));
        for (int i : {0, 31, 63}) {
            QByteArray bad = sig;
            bad[i] = char(bad[i] ^ 0x01);
            QVERIFY2(!verifyPackageSignature(data, bad, key), qPrintable(QString::number(i)));
        }
        QByteArray otherKey = key;
        otherKey[5] = char(otherKey[5] ^ 0x80);
        QVERIFY(!verifyPackageSignature(data, sig, otherKey));
        // Sizes other than a whole key and signature are refused, not read past.
        QVERIFY(!verifyPackageSignature(data, sig.left(63), key));
        QVERIFY(!verifyPackageSignature(data, sig, key.left(31)));
        QVERIFY(!verifyPackageSignature(data, QByteArray(), QByteArray()));
    }
};

QTEST_GUILESS_MAIN(SignatureCheckTest)
#include "signature_check_test.moc"
